#pragma once
// Saved reports. A report belongs to the organisation it was written for; any member may read
// or delete it, nobody else ever sees it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace velmora::reports {

using nlohmann::json;

struct Report {
  std::string id;
  std::string user_id;
  std::string organisation_id;
  std::string conversation_id;
  std::string title;
  std::string period;
  json report;  // the report object
  std::string created_at;
};

/// Stores the report object under a new id; returns the stored report.
Report save(store::Conn& conn, const std::string& user_id, const std::string& organisation_id, const std::string& conversation_id,
            const json& report);

/// The organisation's reports, newest first.
std::vector<Report> list(store::Conn& conn, const std::string& organisation_id, int limit);

/// Deletes the report if it belongs to one of the organisations `user_id` is a member of.
bool remove(store::Conn& conn, const std::string& user_id, const std::string& id);

/// The document form GET /reports answers with.
json document(const Report& r);

}  // namespace velmora::reports
