#pragma once
// What the analyst knows of a workspace, read from the store: the business context, the step
// limit of agent mode, and the data sources with their stored rows (the integrations registry
// in the "integrations_config" setting, the rows in the "integration_data" collection).
#include <string>
#include <vector>

#include "agent/analyst.hpp"
#include "store/db.hpp"

namespace velmora::agent {

struct WorkspaceData {
  WorkspaceContext context;
  int max_iterations = 6;
  std::vector<Source> sources;
};

/// A setting's stored value: the organisation's own (no user) first, then the user's within it.
/// Null when there is none. A value stored as JSON text is decoded.
json read_setting(store::Conn& conn, const std::string& user_id, const std::string& organisation_id, const std::string& key);

/// "agent_settings".maxIterations rounded and held within 1 to 12; 6 when missing or 0.
int step_limit(const json& agent_settings);

/// The sources are read in place from their typed tables; `with_row_text` also hands each
/// record's JSON text back in Source::rows (for callers that read the records themselves; a turn
/// does not need it).
WorkspaceData load_workspace(store::Conn& conn, const std::string& user_id, const std::string& organisation_id,
                             bool with_row_text = true);

}  // namespace velmora::agent
