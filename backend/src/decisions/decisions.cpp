/*
 * Decides, from one turn's words, files and option, whether the agent may run at once or the user
 * must choose first. evaluate() copies the earlier state, splits the message into words and ends
 * in one of four results: pass() and approved() return an execution request, ask() returns a
 * decision, cancelled() returns neither. The turns are tied together by "pending_request" in the
 * state: ask() writes it with the options offered, and a later turn matches its reply against
 * those. with_status() then records how the run ended. No state is held between calls, so the
 * caller has to bring back the state it was given.
 */
#include "decisions/decisions.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "http/json.hpp"

namespace velmora::decisions {

namespace {

// Verbs whose request changes stored data: the service asks before any of them runs. Reading,
// generating an answer, exporting or connecting (the integration form is its own step) pass.
const std::set<std::string> kChanging = {"import", "ingest", "save",   "store",   "upload",   "delete", "remove",
                                         "update", "edit",   "rename", "change",  "create",   "add",    "insert",
                                         "write",  "send",   "post",   "publish", "schedule", "sync",   "disconnect",
                                         "move",   "merge",  "erase",  "email",   "mail",     "share",  "invite"};
// Counts as a question together with a closing "?". "Can" and "could" are absent, so "Can you
// delete it?" is still taken as a request and confirmed.
const std::set<std::string> kQuestionStarts = {"how", "what", "why",  "when", "where", "which",  "who", "whose", "is",
                                               "are", "was",  "were", "does", "did",   "should", "has", "have"};
// "don" stands here because words() splits "don't" into "don" and "t".
const std::set<std::string> kNegations = {"don", "dont", "not", "never", "without", "no"};
// Looked up before the yes words, so "no, go back" cancels although it also contains "go".
const std::set<std::string> kCancelWords = {"cancel", "no", "stop", "nope", "abort", "nothing", "neither", "none"};
const std::set<std::string> kYesWords = {"yes", "ok", "okay", "sure", "proceed", "go", "confirm", "please", "do"};

// Names in their given order, as in "a.csv, b.pdf"; an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

bool has(const std::vector<std::string>& w, const std::string& word) { return std::find(w.begin(), w.end(), word) != w.end(); }

/// The verbs of the text that change stored data, less the negated ones ("don't save").
std::vector<std::string> changing_verbs(const std::vector<std::string>& w) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!kChanging.count(w[i])) continue;
    bool negated = false;
    // Looks up to three words back, since the negation is rarely adjacent: "don't save" becomes
    // don, t, save, which puts "don" two places before the verb. The test back <= i keeps the
    // index from running below zero.
    for (std::size_t back = 1; back <= 3 && back <= i; ++back)
      if (kNegations.count(w[i - back])) negated = true;
    if (!negated) out.push_back(w[i]);
  }
  return out;
}

// The first such verb in the order of the text, which is also the one the confirmation quotes; ""
// means the text changes nothing.
std::string changing_verb(const std::vector<std::string>& w) {
  auto verbs = changing_verbs(w);
  return verbs.empty() ? std::string() : verbs.front();
}

// "Create a report and save it to Reports": a new report is what was asked for and nothing that
// exists changes, so it runs without a question. Deleting or sending one still asks.
bool new_report_only(const std::vector<std::string>& w) {
  if (!has(w, "report") && !has(w, "reports")) return false;
  static const std::set<std::string> kAdding = {"create", "save", "add", "write", "store"};
  // One verb outside the adding set is enough to ask: "create a report and email it" yields create
  // and email, and email fails. With no verbs at all this returns true, but evaluate() has handled
  // that case before it calls.
  for (const auto& v : changing_verbs(w))
    if (!kAdding.count(v)) return false;
  return true;
}

/// A question about something, not a request to do it: "How do I delete a report?"
bool is_question(const std::string& text, const std::vector<std::string>& w) {
  // Trailing white space goes first, so that "What is this? " still ends in its question mark.
  std::string t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  return !w.empty() && kQuestionStarts.count(w[0]) && !t.empty() && t.back() == '?';
}

json option(const std::string& id, const std::string& label, const std::string& description) {
  return {{"id", id}, {"label", label}, {"description", description}};
}

// Starts from a copy, so keys this code doesn't know survive the turn. Every evaluated turn
// counts, including an unclear answer; a conversation without a state begins at turn 1.
json base_state(const json& before) {
  json s = before.is_object() ? before : json::object();
  s["turns"] = s.value("turns", 0) + 1;
  s["updated_at"] = http::iso_time();
  return s;
}

// Lets the message run as it stands. An open question is dropped here, because a new request has
// taken its place.
Evaluation pass(json state, const std::string& message, const std::vector<std::string>& files) {
  state["approval_state"] = "not_required";
  state["execution_status"] = "ready";
  state["unresolved_questions"] = json::array();
  state.erase("pending_request");
  if (!files.empty()) state["selected_options"] = {{"usage", "conversation"}};
  return {state, nullptr, {{"message", message}, {"files_required", files}, {"contexts", json::array()}}};
}

// Suspends the turn: the null execution request means there is nothing to run yet. The decision is
// stored inside the pending request as well as returned, since answer() needs the offered options
// on the next turn. Asking again overwrites the decision but keeps the original message and files.
Evaluation ask(json state, json pending, json decision) {
  state["approval_state"] = "pending";
  state["execution_status"] = "awaiting_decision";
  state["selected_options"] = json::object();
  state["unresolved_questions"] = json::array({{{"id", pending["id"]}, {"question", decision["question"]}}});
  pending["decision"] = decision;
  state["pending_request"] = pending;
  return {state, decision, nullptr};
}

Evaluation ask_about_files(json state, const Request& r, const std::vector<std::string>& w) {
  std::vector<std::string> names;
  bool table = false, readable = false;
  for (const auto& a : r.attachments) {
    names.push_back(a.name);
    // A spreadsheet is both a table and readable, a document is readable only, and an image is
    // neither, which leaves it with conversation use and cancel.
    table = table || a.kind == "spreadsheet";
    readable = readable || a.kind == "spreadsheet" || a.kind == "document";
  }
  const std::string list = joined(names);
  json conversation = option("usage:conversation", "Use in this conversation only", "Read it for this chat; nothing is saved.");
  json workspace =
      option("usage:workspace", "Save to the workspace as data", "Import the rows as a data source the agent can query later.");
  json knowledge = option("usage:knowledge", "Add to the knowledge base", "Index the text so the agent can search and cite it.");
  json options = json::array();
  bool wants_knowledge = has(w, "knowledge") || has(w, "kb") || has(w, "cite");
  bool wants_data = has(w, "data") || has(w, "dataset") || has(w, "source") || has(w, "workspace") || has(w, "import");
  // The choice the user's words point at comes first; the rest stay available.
  if (wants_knowledge && readable) options.push_back(knowledge);
  // A spreadsheet with "import this" gets workspace first, then conversation, knowledge and
  // cancel. Words that point at the knowledge base win over those that point at data.
  if (table && (wants_data || !changing_verb(w).empty()) && !wants_knowledge) options.push_back(workspace);
  if (options.empty()) options.push_back(conversation);
  // Fills in the remaining choices that suit the files; the find() keeps the one already placed
  // first from appearing twice.
  for (const json& o : {conversation, workspace, knowledge}) {
    if (o["id"] == "usage:workspace" && !table) continue;
    if (o["id"] == "usage:knowledge" && !readable) continue;
    if (std::find(options.begin(), options.end(), o) == options.end()) options.push_back(o);
  }
  options.push_back(option("confirm:cancel", "Cancel", "Leave the file unused; nothing is saved."));
  json decision = {{"question", "How should I use " + list + "?"},
                   {"detail", "Saving it changes your workspace, so I'll wait for your choice."},
                   {"options", options},
                   {"allowFreeText", true}};
  json kinds = json::object();
  for (const auto& a : r.attachments) kinds[a.name] = a.kind;
  // The original message goes into the pending request because the reply may be a bare option id,
  // and approved() needs the first wording to build its instruction.
  return ask(std::move(state), {{"id", "file_usage"}, {"message", r.message}, {"files", names}, {"kinds", kinds}}, decision);
}

Evaluation ask_to_confirm(json state, const Request& r, const std::string& verb) {
  // Trimmed for the quotation alone; the pending request keeps the message exactly as typed, and
  // that is what runs after a yes.
  std::string text = r.message;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  json decision = {
      {"question", "Shall I go ahead: \"" + text + "\"?"},
      {"detail", "This would " + verb + " something in your workspace, so I need your go-ahead first."},
      {"options", json::array({option("confirm:proceed", "Yes, " + verb + " it", "Go ahead with the request as asked."),
                               option("confirm:cancel", "No, cancel", "Nothing is changed.")})},
      {"allowFreeText", true}};
  return ask(std::move(state), {{"id", "confirm_action"}, {"message", r.message}, {"verb", verb}}, decision);
}

// Ends the exchange with neither a decision nor a request, so there is nothing for the client to
// run or show as a question.
Evaluation cancelled(json state) {
  state["approval_state"] = "denied";
  state["execution_status"] = "cancelled";
  state["selected_options"] = {{"decision", "cancel"}};
  state["unresolved_questions"] = json::array();
  state.erase("pending_request");
  return {state, nullptr, nullptr};
}

Evaluation approved(json state, const json& pending, const std::string& choice) {
  // A confirmation stores no "files", so the list is empty there and filled for a file question.
  std::vector<std::string> files = pending.value("files", std::vector<std::string>{});
  const std::string list = joined(files), original = pending.value("message", std::string());
  const auto original_words = words(original);
  json request = {{"files_required", files}, {"contexts", json::array()}};
  json selected = json::object();
  if (choice == "proceed") {
    selected["confirm"] = "proceed";
    request["message"] = original;
    // The braces build a one-element array, the same type as the empty array being replaced.
    request["contexts"] = {"organisational"};
  } else if (choice == "conversation") {
    selected["usage"] = "conversation";
    // The user's words are repeated only when they hold no changing verb. "Import this" answered
    // with conversation use would contradict the instruction not to import, so a neutral request
    // for the contents stands in for it.
    bool plain = !original.empty() && changing_verb(original_words).empty();
    request["message"] = "Inspect the attached file(s) " + list +
                         " for this conversation only; do not save or import anything. " +
                         (plain ? original : std::string("Tell me what they contain."));
  } else if (choice == "workspace") {
    selected["usage"] = "workspace";
    request["message"] = "Save " + list + " to the workspace as a data source, then summarise what it holds.";
    request["contexts"] = {"organisational"};
  } else {
    // The last branch takes every other choice; choice_in_words() and the offered ids leave just
    // "knowledge" for it.
    selected["usage"] = "knowledge";
    request["message"] = "Add " + list + " to the knowledge base, then summarise what it covers.";
    request["contexts"] = {"knowledge"};
  }
  state["approval_state"] = "approved";
  state["execution_status"] = "running";
  state["selected_options"] = selected;
  state["unresolved_questions"] = json::array();
  state.erase("pending_request");
  return {state, nullptr, request};
}

/// What an answer in the user's own words picks among the options offered; "" when unclear.
std::string choice_in_words(const std::vector<std::string>& w, const json& offered) {
  // A choice counts only if it was offered, so "save it" cannot select the workspace for a file
  // that has no table.
  auto offers = [&](const std::string& id) {
    for (const auto& o : offered)
      if (o.value("id", "") == id) return true;
    return false;
  };
  // A cancel word anywhere decides at once, before any approval is considered. After it the
  // specific places come before the vaguer words: "just save it to the workspace" picks workspace,
  // although "just" alone would mean conversation.
  for (const auto& word : w)
    if (kCancelWords.count(word)) return "cancel";
  if (offers("usage:knowledge") && (has(w, "knowledge") || has(w, "kb"))) return "knowledge";
  if (offers("usage:workspace") && (has(w, "workspace") || has(w, "import") || has(w, "save") || has(w, "data")))
    return "workspace";
  if (offers("usage:conversation") && (has(w, "conversation") || has(w, "only") || has(w, "just") || has(w, "chat")))
    return "conversation";
  if (offers("confirm:proceed"))
    for (const auto& word : w)
      if (kYesWords.count(word)) return "proceed";
  return {};
}

Evaluation answer(json state, const json& pending, const std::string& option_or_words) {
  const json& offered = pending["decision"]["options"];
  std::string choice;
  // An exact option id is tried first and loses its prefix: "usage:workspace" becomes "workspace".
  // Free text falls through to the word match.
  for (const auto& o : offered)
    if (o.value("id", "") == option_or_words) choice = option_or_words.substr(option_or_words.find(':') + 1);
  if (choice.empty()) choice = choice_in_words(words(option_or_words), offered);
  if (choice == "cancel") return cancelled(std::move(state));
  if (!choice.empty()) return approved(std::move(state), pending, choice);
  // Not an answer we can act on: ask the same question again rather than guess.
  json decision = pending["decision"];
  decision["detail"] = "I didn't catch which you meant. Pick one of the options, or say cancel.";
  return ask(std::move(state), pending, decision);
}

}  // namespace

// Punctuation separates words and is dropped: "Don't save Q3.csv" gives don, t, save, q3, csv. The
// word lists above rely on this splitting.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      cur.push_back(static_cast<char>(std::tolower(c)));
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  // A text that ends in a letter or digit still has its last word waiting here.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

Evaluation evaluate(const json& before, const Request& r) {
  json state = base_state(before);
  json pending = state.contains("pending_request") && state["pending_request"].is_object() ? state["pending_request"] : json();
  // An option sent while a question is open is taken as its answer, understood or not. Without an
  // open question just cancel has a meaning of its own; other text serves as the message below.
  if (!r.option.empty()) {
    if (pending.is_object()) return answer(std::move(state), pending, r.option);
    if (r.option == "confirm:cancel") return cancelled(std::move(state));
  }
  std::string message = r.message.empty() ? r.option : r.message;
  auto w = words(message);
  // Words typed while a question is open answer it when they can; anything else is a new request.
  if (pending.is_object()) {
    std::string choice = choice_in_words(w, pending["decision"]["options"]);
    // The limit separates a short reply from a new request that happens to share a word with an
    // option. "Save the third quarter revenue table to the workspace please" has ten words, so it
    // is judged afresh.
    if (!choice.empty() && w.size() <= 8) return answer(std::move(state), pending, message);
  }
  std::string verb = changing_verb(w);
  if (!r.attachments.empty()) {
    std::vector<std::string> names;
    for (const auto& a : r.attachments) names.push_back(a.name);
    // Files with a message that changes nothing are simply read. Files without any message leave
    // their use open, so the user is asked.
    bool reading = !message.empty() && verb.empty();
    if (reading) return pass(std::move(state), message, names);
    return ask_about_files(std::move(state), {message, r.option, r.mode, r.attachments}, w);
  }
  if (verb.empty() || is_question(message, w) || new_report_only(w)) return pass(std::move(state), message, {});
  return ask_to_confirm(std::move(state), {message, r.option, r.mode, r.attachments}, verb);
}

json with_status(const json& before, const std::string& status) {
  static const std::set<std::string> kStatuses = {"idle",      "ready",  "running",  "awaiting_decision",
                                                  "completed", "failed", "cancelled"};
  // Checked before anything is copied, so an unknown status leaves no half-made state.
  if (!kStatuses.count(status)) throw std::invalid_argument("Unknown execution status: " + status);
  json state = before.is_object() ? before : json::object();
  state["execution_status"] = status;
  state["updated_at"] = http::iso_time();
  // A finished turn settles what was asked; a failed one keeps it so the user can answer again.
  if (status == "completed") {
    state["unresolved_questions"] = json::array();
    state.erase("pending_request");
  }
  // A conversation that was never evaluated has no such list yet; readers of the state can count
  // on finding one.
  if (!state.contains("unresolved_questions")) state["unresolved_questions"] = json::array();
  return state;
}

}  // namespace velmora::decisions
