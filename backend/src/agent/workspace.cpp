#include "agent/workspace.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "store/settings.hpp"

namespace velmora::agent {

namespace {

std::string text_of(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The registry the way the import reads it: the user's within the organisation, then the
// user's alone; the first that holds a list wins.
json registry(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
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
      try {
        n = std::stod(it->get<std::string>());
      } catch (...) {
      }
    }
  }
  if (!std::isfinite(n) || n == 0) return 6;
  return static_cast<int>(std::clamp(std::round(n), 1.0, 12.0));
}

WorkspaceData load_workspace(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  WorkspaceData w;
  json context = read_setting(conn, user_id, organisation_id, "workspace_context");
  w.context.company_name = text_of(context, "companyName");
  w.context.description = text_of(context, "description");
  w.max_iterations = step_limit(read_setting(conn, user_id, organisation_id, "agent_settings"));

  // Registry records give names, types and the enabled switch; records the agent may not query
  // keep their rows out of the answer.
  std::map<std::string, json> records;
  for (const auto& r : registry(conn, user_id, organisation_id))
    if (r.is_object() && !text_of(r, "id").empty()) records.emplace(text_of(r, "id"), r);

  std::map<std::string, std::size_t> index;  // "{integration}::{endpoint}" -> position in sources
  auto rows = conn.all(
      "SELECT COALESCE(json_extract(data, '$.integration_id'), ''), COALESCE(json_extract(data, '$.endpoint_id'), ''),"
      " json_extract(data, '$.raw_data'), COALESCE(json_extract(data, '$.record_key'), ''),"
      " COALESCE(json_extract(data, '$.source_type'), ''), COALESCE(json_extract(data, '$.data_type'), '')"
      // json_valid: a row SQLite cannot read is skipped rather than failing every turn.
      " FROM documents WHERE collection = 'integration_data' AND organisation_id = ? AND json_valid(data) ORDER BY seq",
      {organisation_id});
  for (const auto& r : rows) {
    std::string integration = r.text(0), endpoint = r.text(1);
    if (integration.empty() || r.null(2)) continue;
    auto rec = records.find(integration);
    if (rec != records.end() && rec->second.value("enabled", true) == false) continue;
    std::string key = integration + "::" + endpoint;
    auto [it, fresh] = index.emplace(key, w.sources.size());
    if (fresh) {
      Source s;
      s.id = integration;
      s.type = r.text(4);
      std::string name = rec != records.end() ? text_of(rec->second, "name") : std::string();
      if (rec != records.end()) {
        for (const auto& e : rec->second.value("endpoints", json::array()))
          if (text_of(e, "id") == endpoint && !text_of(e, "label").empty()) name = text_of(e, "label");
        if (s.type.empty()) s.type = text_of(rec->second, "type");
      }
      if (name.empty()) name = !r.text(5).empty() ? r.text(5) : endpoint.empty() ? integration : endpoint;
      s.name = name;
      w.sources.push_back(std::move(s));
    }
    Source& s = w.sources[it->second];
    const std::string raw = r.text(2);
    json parsed = json::parse(raw, nullptr, false);
    if (!parsed.is_object()) continue;
    // The summary record of a truncated import tells how many rows the file had.
    if (r.text(3).find("_summary_") != std::string::npos && parsed.contains("totalRows")) {
      if (parsed["totalRows"].is_number()) s.total_rows = std::max<std::int64_t>(s.total_rows, parsed["totalRows"]);
      continue;
    }
    if (parsed.contains("_totalRows") && parsed["_totalRows"].is_number())
      s.total_rows = std::max<std::int64_t>(s.total_rows, parsed["_totalRows"]);
    s.rows.push_back(raw);
  }
  for (auto& s : w.sources) s.total_rows = std::max<std::int64_t>(s.total_rows, static_cast<std::int64_t>(s.rows.size()));
  return w;
}

}  // namespace velmora::agent
