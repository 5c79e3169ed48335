#include "insights/store.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <map>
#include <mutex>

#include "auth/random.hpp"
#include "http/json.hpp"
#include "insights/engine.hpp"
#include "search/index.hpp"
#include "store/settings.hpp"

namespace velmora::insights {

namespace {

constexpr std::int64_t kPage = 20000;
constexpr std::int64_t kDaySeconds = 86400;

// One run at a time: two polls arriving together must not count one detection twice.
std::mutex g_run;

struct RegistryEntry {
  std::string name;
  std::map<std::string, std::string> endpoints;
  bool included = true;
};

// The registry the way the import writes it: the user's within the organisation, then the user's alone.
std::map<std::string, RegistryEntry> registry(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  std::map<std::string, RegistryEntry> out;
  if (user_id.empty()) return out;
  for (const std::string& org : {organisation_id, std::string()}) {
    auto list = store::read_setting(conn, {user_id, org}, "integrations_config");
    if (!list || !list->is_array()) continue;
    for (const auto& r : *list) {
      if (!r.is_object() || !r.contains("id") || !r["id"].is_string()) continue;
      RegistryEntry e;
      if (r.contains("name") && r["name"].is_string()) e.name = r["name"];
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

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

}  // namespace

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
  std::map<std::string, std::size_t> index;
  std::int64_t after = 0;
  while (true) {
    // Pages in rowid order ride the (collection, organisation_id) index without sorting. The
    // document is read here rather than with json_extract, which would parse it once per field.
    auto page = conn.all(
        "SELECT rowid, data FROM documents WHERE collection = 'integration_data' AND organisation_id = ? AND rowid > ?"
        " ORDER BY rowid LIMIT ?",
        {organisation_id, after, kPage});
    for (const auto& r : page) {
      after = r.integer(0);
      const std::string data = r.text(1);
      std::string integration, endpoint, raw, record_key, data_type;
      bool has_raw = false;
      for_each_string_member(data, [&](std::string_view key, std::string_view value) {
        if (key == "integration_id") integration = value;
        else if (key == "endpoint_id") endpoint = value;
        else if (key == "raw_data") raw = value, has_raw = true;
        else if (key == "record_key") record_key = value;
        else if (key == "data_type") data_type = value;
      });
      if (integration.empty() || !has_raw || record_key.find("_summary_") != std::string::npos) continue;
      auto reg = names.find(integration);
      if (reg != names.end() && !reg->second.included) continue;
      std::string id = endpoint.empty() ? integration : integration + "::" + endpoint;
      auto [it, fresh] = index.emplace(id, sources.size());
      if (fresh) {
        SourceRows s;
        s.id = id;
        if (reg != names.end()) {
          auto ep = reg->second.endpoints.find(endpoint);
          s.label = ep != reg->second.endpoints.end() ? ep->second : reg->second.name;
        }
        if (s.label.empty()) s.label = !data_type.empty() ? data_type : endpoint.empty() ? integration : endpoint;
        sources.push_back(std::move(s));
      }
      sources[it->second].table.add_row(raw);
    }
    if (static_cast<std::int64_t>(page.size()) < kPage) break;
  }
  return sources;
}

RunResult generate(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  std::lock_guard<std::mutex> one_at_a_time(g_run);
  RunResult result;
  auto sources = load_sources(conn, user_id, organisation_id);
  std::string now = http::iso_time();
  store::Transaction tx(conn);
  for (const auto& source : sources) {
    result.rows += static_cast<std::int64_t>(source.table.rows());
    for (const auto& f : detect(source.table, source.label)) {
      std::string fingerprint = fingerprint_of(source.id + "|" + f.key);
      json evidence = {{"whyGenerated", f.why},
                       {"kind", f.kind},
                       {"source", source.label},
                       {"sourceId", source.id},
                       {"rowsAnalysed", source.table.rows()},
                       {"figures", f.figures}};
      std::string actions = join_lines(f.actions), ev = evidence.dump(-1, ' ', false, json::error_handler_t::replace);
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
  conn.exec(
      "INSERT INTO insight_runs (organisation_id, last_run_at) VALUES (?, ?)"
      " ON CONFLICT (organisation_id) DO UPDATE SET last_run_at = excluded.last_run_at",
      {organisation_id, http::unix_now()});
  search::sync_insights(conn, organisation_id);
  tx.commit();
  return result;
}

bool run_if_due(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  // Only the JSON value false turns the daily run off; the text "false" does not.
  if (store::read_setting_text(conn, {"", organisation_id}, "ai_feed_enabled") == std::optional<std::string>("false"))
    return false;
  auto last = conn.one("SELECT last_run_at FROM insight_runs WHERE organisation_id = ?", {organisation_id});
  if (last && http::unix_now() - last->integer(0) < kDaySeconds) return false;
  generate(conn, user_id, organisation_id);
  return true;
}

json list(store::Conn& conn, const std::string& organisation_id, int limit) {
  json out = json::array();
  for (const auto& r :
       conn.all(std::string(kColumns) + " WHERE organisation_id = ? ORDER BY last_detected_at DESC, created_at DESC,"
                                        " rowid DESC LIMIT ?",
                {organisation_id, limit}))
    out.push_back(insight_json(r));
  return out;
}

json find(store::Conn& conn, const std::string& organisation_id, const std::string& id) {
  auto r = conn.one(std::string(kColumns) + " WHERE organisation_id = ? AND id = ?", {organisation_id, id});
  return r ? insight_json(*r) : json();
}

}  // namespace velmora::insights
