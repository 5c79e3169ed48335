/*
 * Loads an organisation's stored rows into tables, runs the detectors over them and keeps the
 * findings. generate gives each finding a fingerprint from its source and key, so one seen before
 * is updated and counted instead of added again. run_if_due wraps generate with a setting and a
 * daily interval, while list and find read insights back as JSON. Runs take turns through one
 * process-wide mutex, and their writes share a transaction.
 */
#include "insights/store.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <map>
#include <mutex>

#include "auth/random.hpp"
#include "http/json.hpp"
#include "insights/engine.hpp"
#include "search/index.hpp"
#include "sources/typed.hpp"
#include "store/settings.hpp"

namespace velmora::insights {

namespace {

// Bounds how many rows one query brings into memory; the table being filled still ends up holding
// the whole source.
constexpr std::int64_t kPage = 20000;

// The typed columns of a stored source, read page by page: each field comes back as one value,
// a REAL for a number, an INTEGER day for a date, else its text.
void read_typed(store::Conn& conn, const sources::StoredSource& stored, Table& table) {
  std::string select = "rowid";
  // Maps each selected field to its table column. Skipped columns would otherwise shift the two
  // apart.
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < stored.columns.size(); ++i) {
    if (stored.columns[i].empty() || stored.columns[i][0] == '_') continue;  // the import's own bookkeeping
    auto n = sources::typed_names(i);
    // julianday counts from noon and 1970-01-01 is 2440587.5, so 1970-01-02 gives day 1. Number is
    // tried before day, and text is the fallback.
    select += ", CASE WHEN " + n.number + " IS NOT NULL THEN " + n.number + " WHEN " + n.day +
              " IS NOT NULL THEN CAST(julianday(" + n.day + ") - 2440587.5 AS INTEGER) ELSE " + n.text + " END";
    at.push_back(table.add_column(stored.columns[i]));
  }
  const std::string sql =
      "SELECT " + select + " FROM " + sources::typed_table(stored.id) + " WHERE rowid > ? ORDER BY rowid LIMIT ?";
  // Pages continue after the last rowid seen rather than by offset, so later pages need not step
  // over the earlier rows again.
  std::int64_t after = 0;
  while (true) {
    auto page = conn.all(sql, {static_cast<long long>(after), static_cast<long long>(kPage)});
    for (const auto& r : page) {
      after = r.integer(0);
      table.begin_row();
      for (std::size_t k = 0; k < at.size(); ++k) {
        const auto& v = r.value(static_cast<int>(k) + 1);
        // The storage type alone tells a number from a day, so a number must arrive as REAL; an
        // INTEGER would be taken as a date. The index is k + 1 because field 0 is the rowid. A
        // NULL matches no branch and puts nothing in the cell.
        if (const auto* d = std::get_if<double>(&v)) table.put_number(at[k], *d);
        else if (const auto* day = std::get_if<std::int64_t>(&v)) table.put_day(at[k], static_cast<std::int32_t>(*day));
        // true and false are not figures, nor segments.
        else if (const auto* t = std::get_if<std::string>(&v); t && *t != "true" && *t != "false") table.put_text(at[k], *t);
      }
    }
    // A short page is the last one. A source of exactly 20000 rows takes a second query, which
    // comes back empty.
    if (static_cast<std::int64_t>(page.size()) < kPage) break;
  }
}
constexpr std::int64_t kDaySeconds = 86400;

// One run at a time: two polls arriving together must not count one detection twice.
std::mutex g_run;

// What the user's settings say about one integration: its display name, the labels of its
// endpoints by id, and whether its rows may be analysed.
struct RegistryEntry {
  std::string name;
  std::map<std::string, std::string> endpoints;
  bool included = true;
};

// The registry the way the import writes it: the user's within the organisation, then the user's alone.
std::map<std::string, RegistryEntry> registry(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  std::map<std::string, RegistryEntry> out;
  // With no user there are no entries, and load_sources then keeps the sources under their
  // fallback labels.
  if (user_id.empty()) return out;
  // The first list found is used alone; the two are not merged, so an integration missing from the
  // organisation's list is not looked up in the user's own.
  for (const std::string& org : {organisation_id, std::string()}) {
    auto list = store::read_setting(conn, {user_id, org}, "integrations_config");
    if (!list || !list->is_array()) continue;
    for (const auto& r : *list) {
      if (!r.is_object() || !r.contains("id") || !r["id"].is_string()) continue;
      RegistryEntry e;
      if (r.contains("name") && r["name"].is_string()) e.name = r["name"];
      // Either flag set to false excludes the integration; a missing flag counts as true.
      e.included = r.value("enabled", true) != false && r.value("ai_feed_enabled", true) != false;
      if (r.contains("endpoints") && r["endpoints"].is_array())
        for (const auto& ep : r["endpoints"])
          if (ep.is_object() && ep.contains("id") && ep["id"].is_string() && ep.contains("label") && ep["label"].is_string())
            e.endpoints[ep["id"]] = ep["label"];
      out[r["id"].get<std::string>()] = e;
    }
    break;
  }
  return out;
}

// Reads fields by position, so its indexes must follow the order of kColumns. Position 13, the
// verification link, is added only when it is not empty.
json insight_json(const store::Row& r) {
  json j = {{"$id", r.text(0)},
            {"id", r.text(0)},
            {"organisation_id", r.text(1)},
            {"fingerprint", r.text(2)},
            {"kind", r.text(3)},
            {"title", r.text(4)},
            {"description", r.text(5)},
            {"severity", r.text(6)},
            {"status", r.text(7)},
            {"occurrence_count", r.integer(8)},
            {"recommended_actions", r.text(9)},
            {"evidence_json", r.text(10)},
            {"source_id", r.text(11)},
            {"source_label", r.text(12)},
            {"first_detected_at", r.text(14)},
            {"last_detected_at", r.text(15)},
            {"$createdAt", r.text(16)},
            {"$updatedAt", r.text(17)}};
  if (!r.text(13).empty()) j["verification_link"] = r.text(13);
  return j;
}

constexpr const char* kColumns =
    "SELECT id, organisation_id, fingerprint, kind, title, description, severity, status, occurrence_count,"
    " recommended_actions, evidence_json, source_id, source_label, verification_link, first_detected_at,"
    " last_detected_at, created_at, updated_at FROM insights";

// Actions are stored as one text with a newline between them, which explain splits again.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

}  // namespace

// The first 16 bytes of the SHA-256 digest, written as 32 hex digits. Stored insights are matched
// by this text, so a change to the hash or its length would make known findings appear as new
// ones.
std::string fingerprint_of(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < 16 && i < size; ++i) out.push_back(kHex[digest[i] >> 4]), out.push_back(kHex[digest[i] & 15]);
  return out;
}

std::vector<SourceRows> load_sources(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  auto names = registry(conn, user_id, organisation_id);
  std::vector<SourceRows> sources;
  for (const auto& stored : sources::stored_sources(conn, organisation_id)) {
    if (stored.rows == 0) continue;
    auto reg = names.find(stored.integration_id);
    // Only a registered source can be excluded; one without a registry entry is still analysed.
    if (reg != names.end() && !reg->second.included) continue;
    SourceRows s;
    const std::string& endpoint = stored.endpoint_id;
    // The id joins integration and endpoint, for example "crm::orders", or is "crm" alone without
    // an endpoint. It goes into fingerprints and source_id, so its form must stay stable.
    s.id = endpoint.empty() ? stored.integration_id : stored.integration_id + "::" + endpoint;
    if (reg != names.end()) {
      auto ep = reg->second.endpoints.find(endpoint);
      s.label = ep != reg->second.endpoints.end() ? ep->second : reg->second.name;
    }
    // Labels fall back in order: endpoint label, integration name, data type, endpoint id,
    // integration id.
    if (s.label.empty())
      s.label = !stored.data_type.empty() ? stored.data_type : endpoint.empty() ? stored.integration_id : endpoint;
    read_typed(conn, stored, s.table);
    sources.push_back(std::move(s));
  }
  return sources;
}

RunResult generate(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  // Taken before the rows are read, so a second run waits and then updates what the first one
  // stored. It covers this process only.
  std::lock_guard<std::mutex> one_at_a_time(g_run);
  RunResult result;
  auto sources = load_sources(conn, user_id, organisation_id);
  // One timestamp for the whole run, so its insights share the same last_detected_at.
  std::string now = http::iso_time();
  store::Transaction tx(conn);
  for (const auto& source : sources) {
    result.rows += static_cast<std::int64_t>(source.table.rows());
    for (const auto& f : detect(source.table, source.label)) {
      // The source id is part of the hashed text, so the same key in two sources gives two
      // insights.
      std::string fingerprint = fingerprint_of(source.id + "|" + f.key);
      json evidence = {{"whyGenerated", f.why},
                       {"kind", f.kind},
                       {"source", source.label},
                       {"sourceId", source.id},
                       {"rowsAnalysed", source.table.rows()},
                       {"figures", f.figures}};
      // Text from the rows may hold invalid UTF-8, on which dump would throw by default; replace
      // substitutes those bytes instead.
      std::string actions = join_lines(f.actions), ev = evidence.dump(-1, ' ', false, json::error_handler_t::replace);
      // The update comes first and its row count shows whether the finding is known. It leaves
      // status and first_detected_at alone, so a repeated finding keeps its state and its first
      // date.
      int changed = conn.exec(
          "UPDATE insights SET title = ?, description = ?, severity = ?, recommended_actions = ?, evidence_json = ?,"
          " source_label = ?, occurrence_count = occurrence_count + 1, last_detected_at = ?, updated_at = ?"
          " WHERE organisation_id = ? AND fingerprint = ?",
          {f.title, f.description, f.severity, actions, ev, source.label, now, now, organisation_id, fingerprint});
      if (changed > 0) {
        ++result.repeated;
        continue;
      }
      conn.exec(
          "INSERT INTO insights (id, organisation_id, fingerprint, kind, title, description, severity, recommended_actions,"
          " evidence_json, source_id, source_label, first_detected_at, last_detected_at, created_at, updated_at)"
          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {auth::unique_id(), organisation_id, fingerprint, f.kind, f.title, f.description, f.severity, actions, ev, source.id,
           source.label, now, now, now, now});
      ++result.created;
    }
  }
  // Recorded even when nothing was found, since otherwise an organisation without findings would
  // be analysed again on each poll.
  conn.exec(
      "INSERT INTO insight_runs (organisation_id, last_run_at) VALUES (?, ?)"
      " ON CONFLICT (organisation_id) DO UPDATE SET last_run_at = excluded.last_run_at",
      {organisation_id, http::unix_now()});
  // Runs before the commit, after the insights are written, so that it sees this run's rows on the
  // same connection.
  search::sync_insights(conn, organisation_id);
  tx.commit();
  return result;
}

bool run_if_due(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  // Only the JSON value false turns the daily run off; the text "false" does not.
  if (store::read_setting_text(conn, {"", organisation_id}, "ai_feed_enabled") == std::optional<std::string>("false"))
    return false;
  auto last = conn.one("SELECT last_run_at FROM insight_runs WHERE organisation_id = ?", {organisation_id});
  // A run 86399 seconds ago is still too recent, one 86400 seconds ago is due. Runs started
  // through the generate route count too, and an organisation with no recorded run is due at once.
  if (last && http::unix_now() - last->integer(0) < kDaySeconds) return false;
  generate(conn, user_id, organisation_id);
  return true;
}

// Insights of one run share both timestamps when newly created, so rowid settles their order and
// keeps it steady between requests.
json list(store::Conn& conn, const std::string& organisation_id, int limit) {
  json out = json::array();
  for (const auto& r :
       conn.all(std::string(kColumns) + " WHERE organisation_id = ? ORDER BY last_detected_at DESC, created_at DESC,"
                                        " rowid DESC LIMIT ?",
                {organisation_id, limit}))
    out.push_back(insight_json(r));
  return out;
}

// Gives a null JSON value when the id does not exist within this organisation; the investigate
// route turns that into its 404.
json find(store::Conn& conn, const std::string& organisation_id, const std::string& id) {
  auto r = conn.one(std::string(kColumns) + " WHERE organisation_id = ? AND id = ?", {organisation_id, id});
  return r ? insight_json(*r) : json();
}

}  // namespace velmora::insights
