/*
 * Gathers what a turn needs to know of a workspace: its business context, the step limit and one
 * Source per stored table that is not switched off. load_workspace reads the settings, indexes the
 * registry by id and then matches each stored source against it. The registry gives display names,
 * the switch and missing types, while ids, columns and row counts come from the stored sources.
 */
#include "agent/workspace.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "sources/typed.hpp"
#include "store/settings.hpp"

namespace velmora::agent {

namespace {

// Anything but a string member of an object reads as empty, which callers treat as not given.
std::string text_of(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The registry the way the import reads it: the user's within the organisation, then the
// user's alone; the first that holds a list wins.
json registry(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  // An empty list is still a list and ends the search.
  for (const std::string& org : {organisation_id, std::string()}) {
    auto value = store::read_setting(conn, {user_id, org}, "integrations_config");
    if (value && value->is_array()) return *value;
  }
  return json::array();
}

}  // namespace

json read_setting(store::Conn& conn, const std::string& user_id, const std::string& organisation_id, const std::string& key) {
  return store::read_organisation_setting(conn, user_id, organisation_id, key);
}

int step_limit(const json& settings) {
  double n = 0;
  if (settings.is_object()) {
    auto it = settings.find("maxIterations");
    if (it != settings.end() && it->is_number()) n = it->get<double>();
    else if (it != settings.end() && it->is_string()) {
      // stod reads a leading number, so "8 steps" gives 8; text without one throws and leaves n at
      // 0, the default case below.
      try {
        n = std::stod(it->get<std::string>());
      } catch (...) {
      }
    }
  }
  // Non-finite values must go before the cast to int. After that 7.6 becomes 8, while 0.3 and -5
  // become 1 and 40 becomes 12.
  if (!std::isfinite(n) || n == 0) return 6;
  return static_cast<int>(std::clamp(std::round(n), 1.0, 12.0));
}

WorkspaceData load_workspace(store::Conn& conn, const std::string& user_id, const std::string& organisation_id,
                             bool with_row_text) {
  WorkspaceData w;
  json context = read_setting(conn, user_id, organisation_id, "workspace_context");
  w.context.company_name = text_of(context, "companyName");
  w.context.description = text_of(context, "description");
  w.max_iterations = step_limit(read_setting(conn, user_id, organisation_id, "agent_settings"));

  // Registry records give names, types and the enabled switch; records the agent may not query
  // keep their rows out of the answer.
  std::map<std::string, json> records;
  // emplace keeps the first record when an id repeats.
  for (const auto& r : registry(conn, user_id, organisation_id))
    if (r.is_object() && !text_of(r, "id").empty()) records.emplace(text_of(r, "id"), r);

  // The rows themselves stay in their typed tables and are read in place by the turn.
  auto file = conn.one("SELECT file FROM pragma_database_list WHERE name = 'main'");
  for (auto& stored : sources::stored_sources(conn, organisation_id)) {
    const std::string& integration = stored.integration_id;
    const std::string& endpoint = stored.endpoint_id;
    auto rec = records.find(integration);
    // A stored source without a registry record stays in; only a record can switch it off.
    if (rec != records.end() && rec->second.value("enabled", true) == false) continue;
    Source s;
    s.id = integration;
    s.type = stored.source_type;
    std::string name = rec != records.end() ? text_of(rec->second, "name") : std::string();
    // The label of the matching endpoint replaces the integration's name, as one integration can
    // hold several stored sources. The registry's type only fills in for a missing one.
    if (rec != records.end()) {
      for (const auto& e : rec->second.value("endpoints", json::array()))
        if (text_of(e, "id") == endpoint && !text_of(e, "label").empty()) name = text_of(e, "label");
      if (s.type.empty()) s.type = text_of(rec->second, "type");
    }
    // Last choices for a name: the data type, then the endpoint id, then the integration id.
    if (name.empty()) name = !stored.data_type.empty() ? stored.data_type : endpoint.empty() ? integration : endpoint;
    s.name = name;
    // A truncated import that stored 500 of 2000 rows reports 2000; a total below the stored count
    // gives way to that count.
    s.total_rows = std::max(stored.total_rows, stored.rows);
    s.stored_id = stored.id;
    s.store_file = file ? file->text(0) : std::string();
    s.columns = std::move(stored.columns);
    // One more query per source, ordered by ord so that the texts follow the stored order.
    if (with_row_text)
      for (const auto& r : conn.all("SELECT json_extract(d.data, '$.raw_data') FROM " + sources::typed_table(stored.id) +
                                    " JOIN documents d ON d.collection = 'integration_data' AND d.id = doc ORDER BY ord"))
        s.rows.push_back(r.text(0));
    w.sources.push_back(std::move(s));
  }
  return w;
}

}  // namespace velmora::agent
