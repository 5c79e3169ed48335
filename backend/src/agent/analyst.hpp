#pragma once
// The chat agent: a deterministic analyst over the workspace's own data. One call runs one turn
// and hands every event of it to `emit`, in the order the stream sends them. It knows nothing
// of HTTP or storage: the caller gathers the sources and context and records the outcome.
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/model.hpp"
#include "agent/workbench.hpp"

namespace velmora::agent {

using nlohmann::json;

struct WorkspaceContext {
  std::string company_name;
  std::string description;
};

/// The organisation's plan and this month's tokens, for questions about them.
struct AccountInfo {
  std::string plan;
  std::int64_t tokens_used = 0;
  std::int64_t token_limit = 0;  // 0: none
};

/// A passage of the organisation's knowledge documents that matches the question (BM25, best first).
struct KnowledgePassage {
  std::string document_id;
  std::string document;  // the document's name
  std::string text;
};

struct TurnInput {
  std::string question;
  std::string mode = "chat";  // "chat": one pass; "agent": plan, tools, findings
  int max_iterations = 6;     // the organisation's step limit, 1 to 12
  std::string conversation_id;
  WorkspaceContext workspace;
  AccountInfo account;
  /// Context text the client put ahead of the question (attached tables described).
  std::string extra_context;
  std::vector<Source> sources;
  std::vector<KnowledgePassage> knowledge;
  /// Markdown put ahead of the answer (what became of the files sent with the turn).
  std::string preface;
  /// Pause between two text pieces, so an answer streams at a readable pace and can be stopped.
  std::chrono::milliseconds piece_delay{0};
  /// A model to answer with; without one the rule-based analyst answers.
  std::optional<ModelEndpoint> model;
};

/// Sends one event; returns false when nobody is listening any more, which ends the turn.
using Emit = std::function<bool(const json& event)>;

struct TurnOutput {
  bool finished = false;  // false: the listener went away before the answer was out
  std::string answer;
  json rich_response;  // RichResponse object
  json sources = json::array();
  json tool_results = json::array();
  json findings = json::array();
  /// A question put back to the user (agent mode), or null.
  json interaction;
  /// A report the turn wrote, for the caller to save; null for every other answer.
  json report;
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  double elapsed_ms = 0;
};

TurnOutput run_turn(const TurnInput& input, const Emit& emit);

/// The turn through the configured model (run_turn calls it when `input.model` is set).
TurnOutput run_model_turn(const TurnInput& input, const Emit& emit);

}  // namespace velmora::agent
