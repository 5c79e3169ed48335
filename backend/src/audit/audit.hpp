#pragma once
// The organisation's audit log: what was done, to what, by whom and when, newest first.
#include <nlohmann/json.hpp>
#include <string>

#include "store/db.hpp"

namespace velmora::audit {

struct Entry {
  std::string action;    // "integration.config_save"
  std::string resource;  // what it touched
  std::string summary;
  std::string status = "completed";
};

/// Appends an entry; returns it as GET /api/agent/audit shows it.
nlohmann::json record(store::Conn& conn, const std::string& organisation_id, const std::string& user_id, const Entry& e);

/// The organisation's newest `limit` entries.
nlohmann::json recent(store::Conn& conn, const std::string& organisation_id, int limit);

}  // namespace velmora::audit
