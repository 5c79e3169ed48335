// Admin commands of the AI Feed: run the engine for an organisation, add an insight by hand
// (the poller's tests need one of a given severity), and seed a table with a planted drop.
#include <cstdio>
#include <ostream>

#include "accounts/accounts.hpp"
#include "admin/admin.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "insights/organisation.hpp"
#include "insights/store.hpp"
#include "search/index.hpp"
#include "sources/file_import.hpp"

namespace velmora::admin {

namespace {

/// Two rows a day from 2025-07-04 to 2025-11-30: North sells 1,000 a day, South and East take
/// turns at 800, and North drops to 600 a day in November.
sources::Table planted_drop() {
  // The span is 150 days, so the table has 300 rows. North goes from 31 * 1,000 = 31,000 in
  // October to 30 * 600 = 18,000 in November, a fall of about 42%, well past the 20% that
  // detect_changes asks for. Starting on 4 July leaves July incomplete, and ending on 30 November
  // makes November the last complete month.
  sources::Table t{"regional-sales.csv", {"Date", "Region", "Revenue"}, {}};
  std::int32_t day = 0;
  insights::parse_day("2025-07-04", day);
  std::int32_t last = 0;
  insights::parse_day("2025-11-30", last);
  // day drives the dates and i only the alternation: 4 July (i = 0) goes to East, 5 July to South.
  for (int i = 0; day <= last; ++day, ++i) {
    std::string date = insights::day_text(day);
    // The first seven characters of the date are its year and month.
    bool november = date.compare(0, 7, "2025-11") == 0;
    t.rows.push_back({date, "North", november ? "600" : "1000"});
    t.rows.push_back({date, i % 2 ? "South" : "East", "800"});
  }
  return t;
}

}  // namespace

// Runs the engine as the account's user over the first organisation found for it. It exits with 1
// when there is nothing to run on and prints the counts of the run otherwise.
VELMORA_ADMIN_COMMAND("insights-generate",
                      "insights-generate EMAIL          run the insight engine over the rows of the account's workspace",
                      [](Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        auto user = accounts::find_user_by_email(*conn, ctx.arg(0, "EMAIL"));
                        // An unknown email and an account without an organisation both end as an
                        // empty id, so one check and one message cover the two cases.
                        std::string org = user ? insights::first_organisation(*conn, user->id) : std::string();
                        if (org.empty()) {
                          ctx.out << "no account with a workspace for " << ctx.args[0] << "\n";
                          return 1;
                        }
                        auto run = insights::generate(*conn, user->id, org);
                        ctx.out << run.created << " new, " << run.repeated << " detected again, over " << run.rows << " rows\n";
                        return 0;
                      });

// Writes the row straight into the insights table without running a detector, which is why its
// kind is "manual" and its evidence holds only a fixed sentence.
VELMORA_ADMIN_COMMAND(
    "insight-add", "insight-add ORGANISATION_ID SEVERITY TITLE [STATUS]  add an insight by hand (prints its id)",
    [](Context& ctx) {
      const auto& org = ctx.arg(0, "ORGANISATION_ID");
      const auto& severity = ctx.arg(1, "SEVERITY");
      const auto& title = ctx.arg(2, "TITLE");
      // STATUS is the optional fourth argument; without it the insight starts as "new".
      std::string status = ctx.args.size() > 3 ? ctx.args[3] : "new";
      // One timestamp serves all four date columns, so the first and last detection agree exactly.
      std::string id = auth::unique_id(), now = http::iso_time();
      auto conn = ctx.app.db.lease();
      // The fingerprint is built from the fresh id rather than the title, so adding the same title
      // twice still gives each row its own fingerprint input.
      conn->exec(
          "INSERT INTO insights (id, organisation_id, fingerprint, kind, title, description, severity, status, evidence_json,"
          " source_label, first_detected_at, last_detected_at, created_at, updated_at)"
          " VALUES (?, ?, ?, 'manual', ?, 'Added by the admin command.', ?, ?, ?, 'admin', ?, ?, ?, ?)",
          {id, org, insights::fingerprint_of("manual|" + id), title, severity, status,
           nlohmann::json{{"whyGenerated", "Added by hand with the admin command."}}.dump(), now, now, now, now});
      // Comes after the insert, so the search index is brought up to date with the new row already
      // in the table.
      search::sync_insights(*conn, org);
      ctx.out << id << "\n";
      return 0;
    });

// Puts the planted table through the same import function as file sources. This command does not
// call the engine itself; insights-generate with the same email does that afterwards.
VELMORA_ADMIN_COMMAND("insights-seed",
                      "insights-seed EMAIL              store regional sales with a planted November drop in North",
                      [](Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        auto user = accounts::find_user_by_email(*conn, ctx.arg(0, "EMAIL"));
                        std::string org = user ? insights::first_organisation(*conn, user->id) : std::string();
                        if (org.empty()) {
                          ctx.out << "no account with a workspace for " << ctx.args[0] << "\n";
                          return 1;
                        }
                        // The printed row count and source name come from the import's result, not
                        // from the table built here.
                        auto imported = sources::import_table(*conn, ctx.app.config, user->id, org, planted_drop());
                        ctx.out << "stored " << imported.stored_rows << " rows as " << imported.source_name << " for " << org
                                << "\n";
                        return 0;
                      });

}  // namespace velmora::admin
