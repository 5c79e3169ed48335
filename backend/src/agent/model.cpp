// The turn through an OpenAI-compatible chat-completions endpoint: the streamed form (server-sent
// events) and the one-shot JSON form are both read, tool calls run against the turn's workbench
// and go back to the model until it answers in text or the step limit is reached.
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "agent/analyst.hpp"
#include "agent/format.hpp"
#include "agent/model_tools.hpp"

namespace velmora::agent {

namespace {

using Clock = std::chrono::steady_clock;

// One tool call pieced together by take(). The arguments stay raw JSON text here and are first
// parsed in run_model_tool, since a streamed fragment need not be valid JSON by itself.
struct ToolCall {
  std::string id, name, arguments;
};

// What one request brought back. usage tells reported token counts from plain zeros; while it is
// false, run_model_turn estimates the counts instead.
struct Reply {
  std::string text;
  std::vector<ToolCall> calls;
  std::int64_t prompt_tokens = 0, completion_tokens = 0;
  bool usage = false;
};

struct ModelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Profiles are matched to sources by position, so both vectors need the same order and profiles
// must be at least as long.
std::string system_prompt(const TurnInput& in, const std::vector<Profile>& profiles) {
  std::ostringstream s;
  s << "You are the data analyst of " << (in.workspace.company_name.empty() ? "this business" : in.workspace.company_name) << ". "
    << in.workspace.description
    << "\nAnswer from the data sources below using the tools; every figure you state must come from a tool result. "
       "If the data cannot answer part of the question, say which part.\n\nData sources:";
  for (std::size_t i = 0; i < in.sources.size(); ++i) {
    s << "\n- " << in.sources[i].name << " (" << profiles[i].rows << " records):";
    for (const auto& c : profiles[i].columns) {
      s << " " << c.name << " ["
        << (c.kind == ColumnKind::number ? "number"
            : c.kind == ColumnKind::date ? "date"
                                         : "text")
        << "]";
      // The values are spelled out for columns with 1 to 12 of them, which shows the model the
      // exact texts it can filter on. A column with 13 gets its name and kind alone.
      if (!c.values.empty() && c.values.size() <= 12) {
        s << " {";
        for (std::size_t k = 0; k < c.values.size(); ++k) s << (k ? ", " : "") << c.values[k];
        s << "}";
      }
      s << ";";
    }
  }
  if (!in.extra_context.empty()) s << "\n\n" << in.extra_context;
  return s.str();
}

// Takes one completion choice's message or streamed delta into the reply.
void take(Reply& r, const nlohmann::json& part) {
  // A message that carries tool calls may have a null content, so the type is checked before the
  // text is appended.
  if (part.contains("content") && part["content"].is_string()) r.text += part["content"].get<std::string>();
  for (const auto& tc : part.value("tool_calls", nlohmann::json::array())) {
    // Streamed fragments name their call by index, while the calls of a whole message may have
    // none and are then appended in order. An index of 1 arriving first grows the list to two and
    // leaves call 0 blank until its own fragment comes.
    std::size_t index =
        tc.contains("index") && tc["index"].is_number_unsigned() ? tc["index"].get<std::size_t>() : r.calls.size();
    if (index >= r.calls.size()) r.calls.resize(index + 1);
    auto& call = r.calls[index];
    // The id is replaced but name and arguments are appended, because arguments arrive in slices:
    // {"sou followed by rce":"Orders"} joins into one object.
    if (tc.contains("id") && tc["id"].is_string()) call.id = tc["id"];
    const auto& f = tc.value("function", nlohmann::json::object());
    if (f.contains("name") && f["name"].is_string()) call.name += f["name"].get<std::string>();
    if (f.contains("arguments") && f["arguments"].is_string()) call.arguments += f["arguments"].get<std::string>();
  }
}

// Counts are assigned, not added, so the last usage object of a reply wins. Chunks where usage is
// null leave the earlier counts alone.
void take_usage(Reply& r, const nlohmann::json& body) {
  if (!body.contains("usage") || !body["usage"].is_object()) return;
  r.prompt_tokens = body["usage"].value("prompt_tokens", 0);
  r.completion_tokens = body["usage"].value("completion_tokens", 0);
  r.usage = true;
}

// One request; `on_text` gets each streamed piece of text as it arrives.
Reply complete(const ModelEndpoint& e, const nlohmann::json& body, const std::function<bool(const std::string&)>& on_text) {
  auto scheme_end = e.url.find("://");
  auto path_at = e.url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  std::string origin = e.url.substr(0, path_at), base = path_at == std::string::npos ? "" : e.url.substr(path_at);
  while (!base.empty() && base.back() == '/') base.pop_back();
  httplib::Client client(origin);
  // The client takes whole seconds plus the remaining microseconds: 1500 ms becomes 1 and 500000.
  // The limit holds for connecting and for each wait on a read or write, not for the reply as a
  // whole.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(e.timeout).count();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(e.timeout).count() % 1000000;
  client.set_connection_timeout(seconds, micros);
  client.set_read_timeout(seconds, micros);
  client.set_write_timeout(seconds, micros);
  httplib::Request req;
  req.method = "POST";
  req.path = base + "/chat/completions";
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream, application/json"}};
  if (!e.api_key.empty()) req.headers.emplace("Authorization", "Bearer " + e.api_key);
  req.body = body.dump();
  Reply reply;
  // raw keeps the entire body for the one-shot form, while pending holds only what has not yet
  // been cut into lines.
  std::string raw, pending;
  bool gone = false;
  // Network pieces can end in the middle of a line, so only lines closed by a newline are taken
  // out and the remainder waits for the next call.
  req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
    raw.append(data, n);
    pending.append(data, n);
    // Server-sent events: "data: {...}" lines; the one-shot form is read once the body is whole.
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.starts_with("data:")) continue;
      std::string payload = line.substr(line.starts_with("data: ") ? 6 : 5);
      if (payload == "[DONE]") continue;
      // Parsing without exceptions yields a discarded value for bad JSON; that is not an object,
      // so the next check skips the line.
      auto chunk = nlohmann::json::parse(payload, nullptr, false);
      if (!chunk.is_object()) continue;
      // Read before the choices, because the chunk that reports usage can have an empty choices
      // list.
      take_usage(reply, chunk);
      for (const auto& choice : chunk.value("choices", nlohmann::json::array())) {
        const auto& delta = choice.value("delta", nlohmann::json::object());
        // The length before take() shows what this delta added. A delta with only tool call
        // fragments adds no text and so never reaches on_text.
        std::string before = reply.text;
        take(reply, delta);
        if (reply.text.size() > before.size() && !on_text(reply.text.substr(before.size()))) {
          // Returning false makes send() fail as a network error would. This flag tells the two
          // apart, so it must be tested before ok.
          gone = true;
          return false;
        }
      }
    }
    return true;
  };
  httplib::Response res;
  httplib::Error error = httplib::Error::Success;
  bool ok = client.send(req, res, error);
  if (gone) return reply;
  if (!ok)
    throw ModelError(error == httplib::Error::Read ? "the model did not answer in time" : "the model could not be reached");
  if (res.status != 200) throw ModelError("the model answered with status " + std::to_string(res.status));
  // Nothing came through as events, so the body is read as one JSON object, with "message" in
  // place of "delta" and its text passed on in one piece. An event stream that held neither text
  // nor calls also ends up here, fails to parse and raises ModelError.
  if (reply.text.empty() && reply.calls.empty()) {
    auto whole = nlohmann::json::parse(raw, nullptr, false);
    if (!whole.is_object()) throw ModelError("the model's answer could not be read");
    take_usage(reply, whole);
    for (const auto& choice : whole.value("choices", nlohmann::json::array()))
      take(reply, choice.value("message", nlohmann::json::object()));
    if (!reply.text.empty() && !on_text(reply.text)) return reply;
  }
  return reply;
}

}  // namespace

// Alternates between complete() and run_model_tool, with messages growing by each exchange.
// Whenever emit returns false the turn stops at once and returns what it has, without setting
// finished or elapsed_ms.
TurnOutput run_model_turn(const TurnInput& in, const Emit& emit) {
  TurnOutput out;
  auto started = Clock::now();
  const bool agent = in.mode == "agent";
  // Counts requests to the model, not tool calls: 0 becomes 1 and 50 becomes 12.
  const int limit = std::clamp(in.max_iterations, 1, 12);
  if (!emit({{"type", "thinking"}})) return out;
  Workbench bench(in.sources);
  // Filled in the order of in.sources, which system_prompt and run_model_tool both rely on when
  // they index it.
  std::vector<Profile> profiles;
  for (std::size_t i = 0; i < in.sources.size(); ++i) profiles.push_back(bench.profile(i));
  json schemas = model_tool_schemas();
  if (agent) {
    json tools = json::array(), steps = json::array();
    for (const auto& t : schemas) {
      tools.push_back(t["function"]["name"]);
      steps.push_back({{"tool", t["function"]["name"]}, {"description", t["function"]["description"]}});
    }
    if (!emit(
            {{"type", "session.started"}, {"conversationId", in.conversation_id}, {"mode", "agent"}, {"maxIterations", limit}}) ||
        !emit({{"type", "plan.created"}, {"tools", tools}, {"steps", steps}, {"maxIterations", limit}}))
      return out;
  }
  json messages =
      json::array({{{"role", "system"}, {"content", system_prompt(in, profiles)}}, {{"role", "user"}, {"content", in.question}}});
  // complete() returns normally when the listener has gone, so this flag is how the loop learns of
  // it.
  bool listening = true;
  auto on_text = [&](const std::string& piece) {
    out.answer += piece;
    listening = emit({{"type", "delta"}, {"content", piece}});
    return listening;
  };
  // The preface opens the answer but is not put into messages, so the model does not know it was
  // said.
  if (!in.preface.empty() && !on_text(in.preface + "\n\n")) return out;
  try {
    for (int step = 0;; ++step) {
      json body = {
          {"model", in.model->model}, {"messages", messages}, {"stream", true}, {"stream_options", {{"include_usage", true}}}};
      // The last step gets no tools, so the model has to answer with what it has.
      if (step + 1 < limit) body["tools"] = schemas;
      Reply reply = complete(*in.model, body, on_text);
      if (!listening) return out;
      // Each request sends the whole history again, so prompt tokens are summed over the steps and
      // the estimate covers all of messages.
      out.prompt_tokens += reply.usage ? reply.prompt_tokens : estimate_tokens(messages.dump());
      out.completion_tokens += reply.usage ? reply.completion_tokens : estimate_tokens(reply.text);
      // Calls sent on the last step are dropped, since no request would follow to read their
      // results.
      if (reply.calls.empty() || step + 1 >= limit) break;
      json calls = json::array();
      for (const auto& c : reply.calls)
        calls.push_back({{"id", c.id}, {"type", "function"}, {"function", {{"name", c.name}, {"arguments", c.arguments}}}});
      // The protocol wants the assistant's calls in the history before the tool messages that
      // answer them, paired by id.
      messages.push_back(
          {{"role", "assistant"}, {"content", reply.text.empty() ? json(nullptr) : json(reply.text)}, {"tool_calls", calls}});
      for (const auto& c : reply.calls) {
        if (agent &&
            (!emit({{"type", "tool_start"}, {"tool", c.name}}) ||
             !emit({{"type", "tool.progress"}, {"tool", c.name}, {"status", "running"}, {"ok", true}, {"elapsedMs", 0}})))
          return out;
        auto t = Clock::now();
        json result = run_model_tool(bench, in.sources, profiles, c.name, c.arguments);
        // Milliseconds to two decimals: 12.3456 becomes 12.35.
        double elapsed = std::round(std::chrono::duration<double, std::milli>(Clock::now() - t).count() * 100) / 100;
        bool ok = !result.contains("error");
        json record = {{"tool", c.name}, {"ok", ok}, {"elapsedMs", elapsed}, {"result", result}};
        if (!ok) record["error"] = result["error"];
        out.tool_results.push_back(record);
        // A source is credited once, and only after a call on it has succeeded.
        if (ok && result.contains("source")) {
          bool known =
              std::any_of(out.sources.begin(), out.sources.end(), [&](const json& s) { return s["name"] == result["source"]; });
          for (const auto& s : in.sources)
            if (!known && s.name == result["source"]) out.sources.push_back({{"name", s.name}, {"id", s.id}, {"type", s.type}});
        }
        if (agent) {
          json done = {{"type", "tool.progress"}, {"tool", c.name}, {"status", "completed"}, {"ok", ok}, {"elapsedMs", elapsed}};
          if (!ok) done["error"] = result["error"];
          if (!emit(done) || !emit({{"type", "tool_complete"}, {"tool", c.name}, {"success", ok}})) return out;
        }
        // Failed calls are answered too: each id needs a reply, and the error text lets the model
        // correct its arguments.
        messages.push_back({{"role", "tool"}, {"tool_call_id", c.id}, {"content", result.dump()}});
      }
    }
  } catch (const ModelError& e) {
    // Said in the answer, not hidden: the figures so far came from the tools, the rest is missing.
    if (!on_text(std::string(out.answer.empty() ? "" : "\n\n") + "I couldn't finish this answer: " + e.what() + ".")) return out;
  }
  out.rich_response = nullptr;
  if (agent && !emit({{"type", "session.completed"}, {"conversationId", in.conversation_id}})) return out;
  out.elapsed_ms = std::round(std::chrono::duration<double, std::milli>(Clock::now() - started).count() * 100) / 100;
  // A turn that ended in a ModelError gets here as well, so this means the turn was delivered to
  // its end, not that the model completed its answer.
  out.finished = true;
  return out;
}

}  // namespace velmora::agent
