#pragma once
// The decision service: before the agent changes stored data it asks the user, and it keeps
// each conversation's execution state between the turns of that exchange. The logic here is
// pure (state in, state out); routes.cpp stores the state and speaks HTTP.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmora::decisions {

using nlohmann::json;

/// One file the client described for the evaluation (its AttachmentAnalysis).
struct Attachment {
  std::string name;
  std::string kind;  // "spreadsheet", "document", "image", "other"
};

struct Request {
  std::string message;  // the user's words; "" when answering a decision
  std::string option;   // the chosen option id or the user's own answer; "" when none
  std::string mode = "agent";
  std::vector<Attachment> attachments;
};

struct Evaluation {
  json state;              // the execution state after this turn
  json decision;           // null, or {question, detail, options, allowFreeText}
  json execution_request;  // null, or {message, files_required, contexts}
};

/// Evaluates one turn against the state the conversation had before it (an object; anything
/// else counts as empty).
Evaluation evaluate(const json& state, const Request& request);

/// The state after the client reports how a turn ended ("completed", "failed", ...).
/// Throws std::invalid_argument for a status it does not know.
json with_status(const json& state, const std::string& status);

/// Whole lower-case words of a text (letters and digits).
std::vector<std::string> words(const std::string& text);

}  // namespace velmora::decisions
