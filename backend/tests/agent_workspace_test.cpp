// What the analyst reads of a workspace from the store, and the tables attached to a turn.
#include "agent/attachments.hpp"
#include "agent/workspace.hpp"
#include "fixture.hpp"

namespace velmora::testing {
namespace {

// Seeds a store with settings and imported rows through plain SQL, then checks what
// agent::load_workspace builds from them for one user and organisation. The fixture's helpers
// write the records in the nested JSON form the loader reads, so they have to run before the load.
// The attachment test needs no database: it encodes a small table as base64, passes it through
// sources::read_attachments and hands the resulting table to agent::table_source.
class AgentWorkspace : public BackendTest {
 protected:
  // The id joins key, user and organisation, so storing the same combination twice in a test would
  // repeat it. An empty user stands for a setting of the whole organisation, which a load for u1
  // still picks up.
  void setting(const std::string& user, const std::string& org, const std::string& key, const json& value) {
    auto conn = app().db.lease();
    conn->exec(
        "INSERT INTO settings (id, user_id, organisation_id, setting_key, setting_value, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, '2025-01-01', '2025-01-01')",
        {key + user + org, user, org, key, value.dump()});
  }
  // The raw record is dumped to a string inside data, which is dumped again, so a reader has to
  // parse twice to reach the columns.
  void stored_row(const std::string& org, const std::string& integration, const std::string& record_key, const json& raw) {
    auto conn = app().db.lease();
    json data = {{"integration_id", integration}, {"endpoint_id", "csv_" + integration + ".csv"},
                 {"source_type", "csv"},          {"data_type", integration},
                 {"organisation_id", org},        {"raw_data", raw.dump()},
                 {"record_key", record_key}};
    // seq continues from the highest value in the whole table, across organisations, and starts at
    // 1 when the table is empty.
    conn->exec(
        "INSERT INTO documents (collection, id, data, organisation_id, seq, created_at, updated_at)"
        " VALUES ('integration_data', ?, ?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM documents), 'x', 'x')",
        {"d" + std::to_string(++n_), data.dump(), org});
  }
  // Incremented before use, giving ids d1, d2 and so on; googletest builds a new fixture for each
  // test, so numbering restarts.
  int n_ = 0;
};

TEST_F(AgentWorkspace, ReadsContextStepLimitAndTheOrganisationsSources) {
  setting("", "org1", "workspace_context", {{"companyName", "Acme"}, {"description", "Bikes"}});
  // A fraction is rounded, not cut off: 3.6 gives 4 steps below.
  setting("", "org1", "agent_settings", {{"maxIterations", 3.6}});
  setting("u1", "org1", "integrations_config",
          json::array({{{"id", "file_a"}, {"name", "Orders 2025"}, {"type", "csv"}, {"enabled", true}},
                       {{"id", "file_off"}, {"name", "Hidden"}, {"type", "csv"}, {"enabled", false}}}));
  // Only two rows are stored while each reports 450, which shows that total_rows comes from the
  // records and not from counting them.
  stored_row("org1", "file_a", "csv_a_row_0_1", {{"Region", "North"}, {"_rowIndex", 0}, {"_totalRows", 450}});
  stored_row("org1", "file_a", "csv_a_row_1_1", {{"Region", "South"}, {"_rowIndex", 1}, {"_totalRows", 450}});
  stored_row("org1", "file_a", "csv_a_summary_1", {{"headers", {"Region"}}, {"totalRows", 450}, {"truncated", true}});
  stored_row("org1", "file_off", "csv_off_row_0_1", {{"Secret", "1"}});
  stored_row("org1", "file_gone", "csv_gone_row_0_1", {{"Item", "Tent"}});
  stored_row("org2", "file_b", "csv_b_row_0_1", {{"Other", "org"}});

  auto conn = app().db.lease();
  auto w = agent::load_workspace(*conn, "u1", "org1");
  EXPECT_EQ(w.context.company_name, "Acme");
  EXPECT_EQ(w.context.description, "Bikes");
  EXPECT_EQ(w.max_iterations, 4);
  // The disabled source and the other organisation's rows stay out; a group without a registry
  // record is named by its data type.
  ASSERT_EQ(w.sources.size(), 2u);
  EXPECT_EQ(w.sources[0].name, "Orders 2025");
  EXPECT_EQ(w.sources[0].rows.size(), 2u);  // the summary record is not a row
  EXPECT_EQ(w.sources[0].total_rows, 450);
  EXPECT_EQ(w.sources[1].name, "file_gone");

  // Missing, null and zero values fall back to 6, while others are held between 1 and 12: 40
  // becomes 12 and -2 becomes 1. A number in a string is accepted.
  for (auto [value, expected] : std::vector<std::pair<json, int>>{{json::object(), 6},
                                                                  {{{"maxIterations", 0}}, 6},
                                                                  {{{"maxIterations", 40}}, 12},
                                                                  {{{"maxIterations", -2}}, 1},
                                                                  {{{"maxIterations", "5"}}, 5},
                                                                  {nullptr, 6}})
    EXPECT_EQ(agent::step_limit(value), expected) << value;
}

TEST(AgentAttachments, CsvFilesBecomeSourcesOfTheTurn) {
  // A semicolon table with CRLF, a quoted number and a doubled quote, beside files that are not tables.
  std::string csv = "Region;Revenue\nNorth;\"1,200\"\r\n\"So\"\"uth\";300\n";
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Three bytes form 24 bits, read as four 6-bit digits: "Reg" becomes "UmVn". The 44-byte text
  // leaves two bytes for the last group, so it ends in one '='.
  for (std::size_t i = 0; i < csv.size(); i += 3) {
    // The cast keeps a byte above 127 from being sign-extended into the higher bits.
    unsigned n = static_cast<unsigned char>(csv[i]) << 16;
    if (i + 1 < csv.size()) n |= static_cast<unsigned char>(csv[i + 1]) << 8;
    if (i + 2 < csv.size()) n |= static_cast<unsigned char>(csv[i + 2]);
    b64 += alphabet[(n >> 18) & 63];
    b64 += alphabet[(n >> 12) & 63];
    b64 += i + 1 < csv.size() ? alphabet[(n >> 6) & 63] : '=';
    b64 += i + 2 < csv.size() ? alphabet[n & 63] : '=';
  }
  EXPECT_EQ(sources::decode_base64(b64), csv);
  EXPECT_FALSE(sources::decode_base64("ab$c"));

  // The PDF carries the same valid payload, so its content is not what excludes it.
  json files = json::array({{{"name", "q1.csv"}, {"mimeType", "text/csv"}, {"base64", b64}},
                            {{"name", "notes.pdf"}, {"mimeType", "application/pdf"}, {"base64", b64}},
                            {{"name", "broken.csv"}, {"base64", "%%%"}}});
  auto read = sources::read_attachments(files);
  ASSERT_EQ(read.tables.size(), 1u);
  EXPECT_EQ(read.other_files, (std::vector<std::string>{"notes.pdf", "broken.csv"}));
  auto source = agent::table_source(read.tables[0]);
  EXPECT_EQ(source.name, "q1");
  ASSERT_EQ(source.rows.size(), 2u);
  EXPECT_EQ(source.rows[0], R"({"Region":"North","Revenue":"1,200"})");
  // The doubled quote is read as one, which JSON then escapes; numbers stay strings.
  EXPECT_EQ(source.rows[1], R"({"Region":"So\"uth","Revenue":"300"})");
}

}  // namespace
}  // namespace velmora::testing
