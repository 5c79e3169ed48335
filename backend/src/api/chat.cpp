// POST /api/ai/chat. The checks that can refuse a turn (who, which organisation and
// conversation, plan and credits) run before anything is sent, so they answer with an error
// status; once the stream has started, failures travel as "error" events.
#include "api/chat.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "accounts/memberships.hpp"
#include "agent/analyst.hpp"
#include "agent/attachments.hpp"
#include "agent/format.hpp"
#include "agent/workspace.hpp"
#include "api/chat_client_ids.hpp"
#include "api/chat_store.hpp"
#include "auth/guard.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "knowledge/knowledge.hpp"
#include "reports/store.hpp"
#include "sources/file_import.hpp"
#include "sources/table.hpp"
#include "store/limits.hpp"
#include "usage/usage.hpp"

namespace velmora::api {

namespace {

using http::json;

std::atomic<int> g_active_streams{0};

// Tokens set aside for a turn's answer (and, in agent mode, its steps) beyond its prompt.
constexpr std::int64_t kChatAnswerAllowance = 1500;
constexpr std::int64_t kAgentAnswerAllowance = 4000;

struct StreamCount {
  StreamCount() { ++g_active_streams; }
  ~StreamCount() { --g_active_streams; }
  StreamCount(const StreamCount&) = delete;
  StreamCount& operator=(const StreamCount&) = delete;
};

/// Writes events to the response. Every wait is bounded: the socket check and the write each
/// give up after the server's write timeout, and the first failed write marks the client gone,
/// so the turn stops and the worker is free again.
class SseWriter {
 public:
  explicit SseWriter(httplib::DataSink& sink) : sink_(sink) {}

  bool send(const json& event) {
    if (gone_) return false;
    std::string frame = "event: " + event.value("type", std::string("message")) +
                        "\ndata: " + event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
    if (!sink_.is_writable() || !sink_.write(frame.data(), frame.size())) gone_ = true;
    return !gone_;
  }
  bool gone() const { return gone_; }

 private:
  httplib::DataSink& sink_;
  bool gone_ = false;
};

/// The tokens a turn has set aside; released unspent unless the turn settles them first.
class Reservation {
 public:
  Reservation(App& app, std::string id, std::string organisation_id)
      : app_(app), id_(std::move(id)), organisation_id_(std::move(organisation_id)) {}
  ~Reservation() {
    if (settled_) return;
    try {
      auto conn = app_.db.lease();
      usage::settle_tokens(*conn, id_, organisation_id_, 0);
    } catch (const std::exception&) {
      // The reservation lapses on its own.
    }
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  void settle(store::Conn& conn, std::int64_t spent) {
    usage::settle_tokens(conn, id_, organisation_id_, spent);
    settled_ = true;
  }

 private:
  App& app_;
  std::string id_, organisation_id_;
  bool settled_ = false;
};

struct PreparedTurn {
  std::unique_ptr<Reservation> reservation;
  agent::TurnInput input;
  chat::Conversation conversation;
  bool is_new = false;
  bool regenerate = false;  // the answer replaces the conversation's latest exchange
  std::string mode;
  std::string organisation_id;  // whose tokens the turn spends: the one checked for this turn
  std::string client_message_id;
};

std::string string_member(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

[[noreturn]] void invalid_field(const std::string& field, const std::string& why) {
  throw http::bad_request("`" + field + "` " + why, "general_argument_invalid", "INVALID_FIELD");
}

/// Every member of the turn has the type the client sends, and no member is larger than its
/// kind allows; a turn with a wrong one is refused rather than run without it.
void check_turn_fields(const json& body) {
  for (const char* key : {"user_id", "message", "context", "workspaceId", "source", "organisationId", "mode"})
    if (body.contains(key) && !body[key].is_string() && !body[key].is_null()) invalid_field(key, "must be a text");
  if (body.contains("conversationId") && !body["conversationId"].is_string() && !body["conversationId"].is_null())
    invalid_field("conversationId", "must be a text or null");
  if (body.contains("clientMessageId") && !body["clientMessageId"].is_null() &&
      (!body["clientMessageId"].is_string() || !chat::valid_client_message_id(body["clientMessageId"].get<std::string>())))
    invalid_field("clientMessageId", "must be a text of at most 64 letters, digits, '-' or '_'");
  if (body.contains("temporary") && !body["temporary"].is_boolean() && !body["temporary"].is_null())
    invalid_field("temporary", "must be true or false");
  for (const char* key : {"message", "context"})
    if (body.contains(key) && body[key].is_string() &&
        body[key].get_ref<const std::string&>().size() > store::kMaxChatMessageBytes)
      throw http::HttpError(
          413,
          std::string("`") + key + "` is larger than the limit of " + std::to_string(store::kMaxChatMessageBytes / 1024) + " KB.",
          "storage_file_size_exceeded", "TOO_LARGE");
  if (!body.contains("files") || body["files"].is_null()) return;
  if (!body["files"].is_array()) invalid_field("files", "must be a list");
  for (std::size_t i = 0; i < body["files"].size(); ++i) {
    const json& f = body["files"][i];
    std::string at = "files[" + std::to_string(i) + "]";
    if (!f.is_object()) invalid_field(at, "must be an object with name, mimeType and base64");
    for (const char* key : {"name", "mimeType", "base64"})
      if (f.contains(key) && !f[key].is_string()) invalid_field(at + "." + key, "must be a text");
    if (!f.contains("base64")) invalid_field(at + ".base64", "is required");
    const auto& encoded = f["base64"].get_ref<const std::string&>();
    std::size_t padding = encoded.ends_with("==") ? 2 : encoded.ends_with("=") ? 1 : 0;
    if ((encoded.size() + 3) / 4 * 3 - padding > store::kMaxTurnFileBytes)
      throw http::HttpError(413, at + " is larger than the limit of " + std::to_string(store::kMaxTurnFileBytes >> 20) + " MB.",
                            "storage_file_size_exceeded", "TOO_LARGE");
    if (!sources::decode_base64(encoded)) invalid_field(at + ".base64", "is not valid base64");
  }
}

std::string first_organisation(store::Conn& conn, const std::string& user_id) {
  auto row = conn.one(
      "SELECT organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?"
      " AND organisation_id <> '' ORDER BY seq LIMIT 1",
      {user_id});
  return row ? row->text(0) : std::string();
}

std::shared_ptr<PreparedTurn> prepare(App& app, const auth::Principal& who, const json& body) {
  check_turn_fields(body);
  auto turn = std::make_shared<PreparedTurn>();
  std::string message = string_member(body, "message");
  if (message.find_first_not_of(" \t\r\n") == std::string::npos)
    throw http::bad_request("message is required", "general_argument_invalid", "MESSAGE_REQUIRED");
  // The body names the user and organisation; they only confirm who the token says is asking.
  std::string user_id = string_member(body, "user_id");
  if (!user_id.empty() && user_id != who.user_id) throw http::forbidden("You can only chat as yourself.");

  auto conn = app.db.lease();
  std::string org = string_member(body, "organisationId");
  if (org.empty()) org = first_organisation(*conn, who.user_id);
  else if (!accounts::is_member(*conn, who.user_id, org)) throw http::forbidden("You do not have access to this organisation.");
  if (org.empty())
    throw http::HttpError(403, "Your workspace is not ready yet. Finish onboarding first.", "user_unauthorized",
                          "ORGANISATION_REQUIRED");

  std::string conversation_id = string_member(body, "conversationId");
  if (!conversation_id.empty()) {
    auto existing = chat::own_conversation(*conn, who.user_id, conversation_id);
    if (!existing) throw http::HttpError(404, "Conversation not found", "document_not_found", "CONVERSATION_NOT_FOUND");
    turn->conversation = *existing;
    turn->regenerate = body.contains("regenerate") && body["regenerate"] == true;
  } else {
    std::string source = string_member(body, "source");
    if (source.empty()) source = "chat";
    if (source.size() > 64) source.resize(64);
    turn->conversation = {auth::unique_id(), who.user_id, org, chat::conversation_name(message), source, "", ""};
    turn->is_new = true;
  }

  turn->organisation_id = org;
  turn->client_message_id = string_member(body, "clientMessageId");
  turn->mode = string_member(body, "mode") == "agent" ? "agent" : "chat";
  std::string plan = usage::plan_of(*conn, org);
  if (turn->mode == "agent" && plan == "free" && chat::chat_setting(*conn, chat::kFreeAgentModeSetting, "on") != "on")
    throw http::HttpError(403, "Agent mode is not part of the free plan. Upgrade your plan to use agent mode.",
                          "user_unauthorized", "AGENT_MODE_REQUIRES_UPGRADE");
  auto used = usage::summary(*conn, org);
  if (used.throttled || (used.token_limit > 0 && used.tokens_used >= used.token_limit))
    throw http::HttpError(402, "You have used all AI tokens of your plan for this month. Upgrade your plan to continue.",
                          "user_unauthorized", "AI_CREDITS_EXHAUSTED");

  // Files of a turn that is not marked temporary are the user's to keep: CSV tables become data
  // sources the way a file import stores them; the files of a temporary turn serve this turn only.
  const bool temporary = body.contains("temporary") && body["temporary"] == true;
  auto attachments = sources::read_attachments(body.contains("files") ? body["files"] : json());
  std::vector<std::string> saved;
  std::string& preface = turn->input.preface;
  auto note = [&preface](const std::string& line) { preface += (preface.empty() ? "" : "\n") + line; };
  if (!temporary && knowledge::wants_knowledge(message)) {
    for (const auto& line : knowledge::index_turn_files(*conn, app, who.user_id, org, body.value("files", json()))) note(line);
  } else if (!temporary) {
    for (const auto& table : attachments.tables) {
      try {
        auto r = sources::import_table(*conn, app.config, who.user_id, org, table);
        saved.push_back(r.integration_id);
        note("Saved **" + agent::md_cell(table.file_name) + "** as the data source " + agent::md_cell(r.source_name) + " (" +
             std::to_string(r.stored_rows) + " of " + std::to_string(r.row_count) + " rows stored).");
      } catch (const http::HttpError& e) {
        note("**" + agent::md_cell(table.file_name) + "** was not saved: " + e.what());
      }
    }
    for (const auto& name : attachments.other_files)
      note("**" + agent::md_cell(name) + "** was not saved: only CSV tables can be stored as data sources here.");
  } else {
    for (const auto& name : attachments.other_files)
      note("**" + agent::md_cell(name) + "** could not be read: only CSV tables are read from the files of a turn.");
  }

  auto workspace = agent::load_workspace(*conn, who.user_id, org, false);
  // What the user just sent comes first: the question is most likely about it.
  std::stable_partition(workspace.sources.begin(), workspace.sources.end(),
                        [&saved](const agent::Source& s) { return std::find(saved.begin(), saved.end(), s.id) != saved.end(); });
  agent::TurnInput& in = turn->input;
  in.question = message;
  in.mode = turn->mode;
  in.max_iterations = workspace.max_iterations;
  in.conversation_id = turn->conversation.id;
  in.workspace = workspace.context;
  in.account = {used.account_type, used.tokens_used, used.token_limit};
  in.extra_context = string_member(body, "context");
  in.sources = std::move(workspace.sources);
  for (auto& p : knowledge::search(*conn, org, message))
    in.knowledge.push_back({std::move(p.document_id), std::move(p.document_name), std::move(p.text)});
  if (temporary) {
    std::vector<agent::Source> attached;
    for (const auto& table : attachments.tables) attached.push_back(agent::table_source(table));
    in.sources.insert(in.sources.begin(), std::make_move_iterator(attached.begin()), std::make_move_iterator(attached.end()));
  }
  int delay = 0;
  try {
    delay = std::stoi(chat::chat_setting(*conn, chat::kPieceDelaySetting, std::to_string(chat::kDefaultPieceDelayMs)));
  } catch (...) {
    delay = chat::kDefaultPieceDelayMs;
  }
  in.piece_delay = std::chrono::milliseconds(std::clamp(delay, 0, chat::kMaxPieceDelayMs));
  // The organisation's own model first, then the one for every organisation.
  for (const std::string& scope : {":" + org, std::string()}) {
    auto setting = [&](const char* key, const std::string& fallback) { return chat::chat_setting(*conn, key + scope, fallback); };
    std::string url = setting(agent::kModelUrlSetting, "");
    if (url.empty()) continue;
    if (url == "off") break;
    agent::ModelEndpoint model{url, setting(agent::kModelNameSetting, ""), "", std::chrono::milliseconds(60000)};
    if (const char* key = std::getenv(agent::kModelKeyVariable)) model.api_key = key;
    try {
      model.timeout =
          std::chrono::milliseconds(std::clamp(std::stoi(setting(agent::kModelTimeoutSetting, "60000")), 100, 600000));
    } catch (...) {
    }
    in.model = std::move(model);
    break;
  }

  // What the turn may spend is set aside before it runs, so turns that start together cannot
  // all pass the check on the same remaining tokens.
  std::int64_t allowance = agent::estimate_tokens(in.question + "\n" + in.extra_context) +
                           (turn->mode == "agent" ? kAgentAnswerAllowance : kChatAnswerAllowance);
  std::string reservation = usage::reserve_tokens(*conn, org, allowance);
  if (reservation.empty())
    throw http::HttpError(402, "Not enough AI tokens are left this month for this question. Upgrade your plan to continue.",
                          "user_unauthorized", "AI_CREDITS_EXHAUSTED");
  turn->reservation = std::make_unique<Reservation>(app, reservation, org);
  return turn;
}

/// Records the exchange and its tokens; returns the completion the client receives.
json finish(App& app, PreparedTurn& turn, const agent::TurnOutput& out) {
  std::int64_t total = out.prompt_tokens + out.completion_tokens;
  json usage = {{"promptTokens", out.prompt_tokens},
                {"completionTokens", out.completion_tokens},
                {"totalTokens", total},
                {"elapsedMs", out.elapsed_ms},
                {"model", turn.input.model ? turn.input.model->model : std::string("velmora-analyst")},
                {"mode", turn.mode}};
  auto conn = app.db.lease();
  // Saved before the exchange, so an answer that says the report is saved is only kept when it is.
  if (!out.report.is_null())
    reports::save(*conn, turn.conversation.user_id, turn.organisation_id, turn.conversation.id, out.report);
  bool stored = chat::record_exchange(
      *conn, turn.conversation, turn.is_new,
      {turn.input.question, out.answer, out.sources, usage, out.rich_response, turn.mode, turn.client_message_id},
      turn.regenerate);
  if (!stored) {
    // Another send of the same queued message was stored first: that one is the answer, and
    // this run costs nothing.
    turn.reservation->settle(*conn, 0);
    if (auto first = chat::stored_turn(*conn, turn.conversation.user_id, turn.client_message_id)) {
      first->erase("answer");
      return *first;
    }
  }
  turn.reservation->settle(*conn, total);
  json tools = json::array();
  for (const auto& t : out.tool_results) tools.push_back(t["tool"]);
  return {{"type", "complete"},
          {"conversationId", turn.conversation.id},
          {"conversation_id", turn.conversation.id},
          {"sources", out.sources},
          {"toolResults", out.tool_results},
          {"findings", out.findings},
          {"usage", usage},
          {"elapsedMs", out.elapsed_ms},
          {"agents", json::array({{{"name", "Velmora analyst"}, {"mode", turn.mode}, {"tools", tools}}})},
          {"richResponse", out.rich_response},
          {"interaction", out.interaction}};
}

}  // namespace

int chat::active_streams() { return g_active_streams.load(); }

void mount_chat(httplib::Server& server, App& app) {
  server.Post("/api/ai/chat", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    // A queued message sent again is answered with what was stored for it, before any check
    // that could refuse a new turn (credits, for one) runs.
    if (auto replay = chat::stored_turn_of(app, who.user_id, string_member(body, "clientMessageId"))) {
      chat::send_stored_turn(res, app, std::move(*replay));
      return;
    }
    auto turn = prepare(app, who, body);
    std::string reply;
    {
      auto conn = app.db.lease();
      reply = chat::chat_setting(*conn, chat::kReplySetting, "stream");
    }

    if (reply == "json") {
      turn->input.piece_delay = {};
      auto out = agent::run_turn(turn->input, [](const json&) { return true; });
      json done = finish(app, *turn, out);
      done.erase("type");
      done["answer"] = out.answer;
      http::send_json(res, done);
      return;
    }

    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream", [&app, turn](std::size_t, httplib::DataSink& sink) {
      StreamCount counted;
      SseWriter out(sink);
      try {
        auto result = agent::run_turn(turn->input, [&out](const json& e) { return out.send(e); });
        if (result.finished) out.send(finish(app, *turn, result));
      } catch (const std::exception&) {
        out.send({{"type", "error"}, {"error", "The analyst could not finish this answer."}, {"code", "INTERNAL"}});
      }
      if (out.gone()) return false;
      sink.done();
      return true;
    });
  });
}

}  // namespace velmora::api
