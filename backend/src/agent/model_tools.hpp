#pragma once
// The analyst's query tools as a model's function tools: their JSON schemas, and running one
// call against the turn's workbench with its arguments checked against the sources' profiles.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/workbench.hpp"

namespace velmora::agent {

/// The "tools" list of a chat-completions request.
nlohmann::json model_tool_schemas();

/// Runs one call. Bad arguments or an unknown tool give {"error": "..."} for the model to read,
/// never an exception; every column must be one the profile names, and values are bound.
nlohmann::json run_model_tool(Workbench& bench, const std::vector<Source>& sources, const std::vector<Profile>& profiles,
                              const std::string& name, const std::string& arguments);

}  // namespace velmora::agent
