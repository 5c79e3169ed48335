// http.*: the bridge ops of HTTP forwarding, over the Engine.

#include <memory>

#include "base/logging.hpp"
#include "services/base64.hpp"
#include "services/http_forwarding.hpp"
#include "services/services.hpp"

namespace velmora::services {
namespace {

using bridge::Reply;
using nlohmann::json;

// Translates the page's JSON arguments into Engine calls and the Engine's results back into JSON
// replies. request_of and id_of check the shape of the arguments; address, method and header rules
// are left to Engine::send. A page first calls http.send for an id, then passes that id to
// http.head, to http.read until done is true, or to a cancel op. The ops share one Engine, and the
// replies to head and read may come long after the handler has returned.
Result<http::Request> request_of(const json& args) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) return Error{ErrorCode::invalid, "missing url"};
  http::Request r;
  r.url = args["url"];
  if (args.contains("method")) {
    if (!args["method"].is_string()) return Error{ErrorCode::invalid, "method must be text"};
    r.method = args["method"];
  }
  if (args.contains("headers") && !args["headers"].is_null()) {
    const json& h = args["headers"];
    if (h.is_object()) {
      for (auto it = h.begin(); it != h.end(); ++it) {
        if (!it.value().is_string()) return Error{ErrorCode::invalid, "header values must be text"};
        r.headers.emplace_back(it.key(), it.value().get<std::string>());
      }
    } else if (h.is_array()) {
      // The list form keeps order and repeated names, which a JSON object with its unique keys
      // cannot carry.
      for (const auto& pair : h) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
          return Error{ErrorCode::invalid, "headers must be [name, value] pairs"};
        r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    } else {
      return Error{ErrorCode::invalid, "headers must be an object or a list of pairs"};
    }
  }
  if (args.contains("body") && !args["body"].is_null()) {
    if (!args["body"].is_string()) return Error{ErrorCode::invalid, "body must be base64 text"};
    auto bytes = base64_decode(args["body"].get<std::string>());
    if (!bytes) return Error{ErrorCode::invalid, "body is not valid base64"};
    r.body = std::move(*bytes);
    // Recorded apart from the bytes, so a body that decodes to nothing still counts as given:
    // begin() then sends a DELETE with a body of length zero.
    r.has_body = true;
  }
  return r;
}

// The JSON parser stores non-negative whole numbers as unsigned, while a value built from a C++
// int is signed; both are accepted. Negative, fractional or text ids give nullopt.
std::optional<std::uint64_t> id_of(const json& args) {
  if (args.is_object() && args.contains("id") && args["id"].is_number_unsigned()) return args["id"].get<std::uint64_t>();
  if (args.is_object() && args.contains("id") && args["id"].is_number_integer() && args["id"].get<std::int64_t>() > 0)
    return static_cast<std::uint64_t>(args["id"].get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

// Only the allow list, the way back to the main thread and the extra certificate come from the
// environment; size limits, redirect limit and timeouts keep the defaults of EngineOptions.
std::shared_ptr<http::Engine> make_http_engine(const Environment& env) {
  http::EngineOptions options;
  options.allow_list = env.http_allow_list;
  options.post_to_main = env.post_to_main;
  options.extra_trusted_certificate = env.extra_trusted_certificate;
  return std::make_shared<http::Engine>(std::move(options));
}

// Each handler holds its own shared_ptr, so the engine lives at least as long as the handlers do.
void register_http_forwarding_with(bridge::Registry& registry, std::shared_ptr<http::Engine> engine) {
  registry.add("http.send", [engine](const json& args, Reply reply) {
    auto request = request_of(args);
    if (!request) return reply.fail(request.error());
    auto id = engine->send(std::move(request.value()));
    // A refusal by the engine is logged as well as returned; arguments that request_of rejects are
    // only returned.
    if (!id) {
      logging::warn("http: " + id.error().message);
      return reply.fail(id.error());
    }
    reply.ok(json{{"id", id.value()}});
  });
  registry.add("http.head", [engine](const json& args, Reply reply) {
    auto id = id_of(args);
    if (!id) return reply.fail(ErrorCode::invalid, "missing request id");
    // reply is captured by value because the head may arrive after this handler has returned. If
    // it is already there, the callback runs before head() returns.
    engine->head(*id, [reply](Result<http::Head> head) {
      if (!head) return reply.fail(head.error());
      json headers = json::array();
      for (const auto& [name, value] : head.value().headers) headers.push_back(json::array({name, value}));
      reply.ok(json{{"status", head.value().status},
                    {"statusText", head.value().status_text},
                    {"headers", headers},
                    {"url", head.value().url}});
    });
  });
  registry.add("http.read", [engine](const json& args, Reply reply) {
    auto id = id_of(args);
    if (!id) return reply.fail(ErrorCode::invalid, "missing request id");
    engine->read(*id, [reply](Result<std::optional<std::string>> piece) {
      if (!piece) return reply.fail(piece.error());
      // An empty optional is the end of the body, which differs from an optional holding an empty
      // string. The engine has forgotten the id by then, so another read answers "unknown
      // request".
      if (!piece.value()) return reply.ok(json{{"done", true}});
      json answer = json::object();
      answer["done"] = false;
      // Body bytes need not be valid UTF-8, which JSON text requires, hence base64. A full piece
      // of 1,048,576 bytes grows to about 1.4 million characters.
      answer["chunk"] = base64_encode(*piece.value());  // moved in: pieces are up to a megabyte
      reply.ok(std::move(answer));
    });
  });
  registry.add("http.cancel", [engine](const json& args, Reply reply) {
    auto id = id_of(args);
    if (!id) return reply.fail(ErrorCode::invalid, "missing request id");
    // Heads and reads still waiting on this id are answered with the cancelled error before this
    // reply. An id that is unknown or already finished changes nothing and still gets ok.
    engine->cancel(*id);
    reply.ok(nullptr);
  });
  registry.add("http.cancel_body", [engine](const json& args, Reply reply) {
    auto id = id_of(args);
    if (!id) return reply.fail(ErrorCode::invalid, "missing request id");
    engine->cancel_body(*id);
    reply.ok(nullptr);
  });
}

// Makes a new engine for this registry; a caller that already holds one uses
// register_http_forwarding_with.
void register_http_forwarding(bridge::Registry& registry, const Environment& env) {
  register_http_forwarding_with(registry, make_http_engine(env));
}

}  // namespace velmora::services
