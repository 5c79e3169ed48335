#pragma once
// The analyst's tools: one table of {name, description, run}. A turn plans tools by name and
// runs them through this table; each tool reads the question and the turn's sources and writes
// what it computed into the turn's Analysis, returning a small JSON result for the stream.
//
// A feature adds a tool from its own file in agent/ with VELMORA_ANALYST_TOOL; a tool with
// `claims` takes the whole question when it returns true and writes the answer itself.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/analyst.hpp"
#include "agent/answer.hpp"

namespace velmora::agent {

/// Rows of one source in the turn's workbench.
struct Scope {
  Workbench& bench;
  std::size_t src;
};

/// What a tool works with during one turn.
struct ToolContext {
  const TurnInput& in;
  Analysis& a;
  std::vector<Finding>& findings;
  /// Every source of the turn, loaded once.
  Workbench& bench;
  /// The chosen source's rows with the question's filters and period applied (and the analysis's
  /// row count updated to match); narrowed once per turn and reused.
  Scope scoped() const;
  /// The same with the period replaced by [from, to).
  Scope scoped(const std::string& from, const std::string& to) const;
};

struct Tool {
  std::string name;
  /// The step's text in the plan, from the question ("Rank product values").
  std::function<std::string(const Question&)> description;
  std::function<json(ToolContext&)> run;
  /// Null for the tools the question's intent picks. Otherwise true when this tool answers the
  /// question on its own: the plan is then the look at the sources and this tool, and the tool
  /// sets Analysis::answer (and may add Analysis::extra_sources).
  std::function<bool(const TurnInput&, const Question&)> claims = nullptr;
};

/// Every registered tool, in the order they were registered.
const std::vector<Tool>& tools();
const Tool* find_tool(const std::string& name);
/// Adds a tool; a second one with the same name is a programming error and throws.
bool register_tool(Tool tool);

}  // namespace velmora::agent

#define VELMORA_TOOL_CONCAT2(a, b) a##b
#define VELMORA_TOOL_CONCAT(a, b) VELMORA_TOOL_CONCAT2(a, b)
/// VELMORA_ANALYST_TOOL({"name", [](const Question&) { return "..."; }, [](ToolContext& t) { ... }});
#define VELMORA_ANALYST_TOOL(...)                                                                         \
  namespace {                                                                                             \
  const bool VELMORA_TOOL_CONCAT(velmora_tool_, __LINE__) = ::velmora::agent::register_tool(__VA_ARGS__); \
  }
