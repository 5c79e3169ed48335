// What the page may ask of the host: the permission set of the window `main`, the sender's
// origin, the bridge token and malformed messages.

#include <gtest/gtest.h>

#include <optional>

#include "bridge/permission_set.hpp"

using namespace velmora::bridge;
using nlohmann::json;

namespace {

// Shared by the dispatcher and `message()`, so messages built there pass the token check and a
// refusal must have another cause.
constexpr const char* kToken = "0123456789abcdef";

// Holds the one answer to a message: either `value` or `error` is set. `code` has a default, so it
// means something only when `error` is set.
struct Outcome {
  std::optional<json> value;
  std::optional<std::string> error;
  velmora::ErrorCode code = velmora::ErrorCode::failed;
};

class Bridge : public ::testing::Test {
 protected:
  // The dispatcher receives the registry before any handler is added, and the tests rely on it
  // finding those added afterwards. It therefore has to work on this registry and not on an early
  // copy.
  Bridge() : dispatcher_(registry_, main_window_permissions(), {"velmora://localhost"}, kToken) {
    registry_.add("app.name", [](const json&, Reply reply) { reply.ok("Velmora Agent"); });
    registry_.add("store.get", [](const json& args, Reply reply) { reply.ok(args.value("key", "")); });
    // Registered although the page may not call it. A refusal then comes from the permission set
    // and not from a missing handler, and the flag would reveal a call that slipped through.
    registry_.add("log.write", [this](const json&, Reply reply) {
      log_written_ = true;
      reply.ok(nullptr);
    });
    registry_.add("store.set", [](const json&, Reply) { throw std::runtime_error("disk full"); });
  }

  // Sends one message as the page would and returns its answer. The callbacks write to a local by
  // reference, so handlers in these tests must answer before `dispatch` returns.
  Outcome send(const std::string& text, const std::string& sender = "velmora://localhost/index.html#/",
               const std::string& window = "main") {
    Outcome out;
    dispatcher_.dispatch(window, sender, text,
                         Reply([&](json v) { out.value = std::move(v); },
                               [&](velmora::Error e) { out.error = std::move(e.message), out.code = e.code; }));
    // The two flags must differ, which catches a message that got no answer as well as one that
    // got both a value and an error.
    EXPECT_NE(out.value.has_value(), out.error.has_value()) << "exactly one answer for " << text;
    return out;
  }

  static std::string message(const std::string& op, json args = json::object()) {
    return json{{"op", op}, {"args", std::move(args)}, {"token", kToken}}.dump();
  }

  // Declared before the dispatcher because members are constructed in this order, and the
  // dispatcher is given the registry in its constructor.
  Registry registry_;
  Dispatcher dispatcher_;
  bool log_written_ = false;
};

}  // namespace

TEST_F(Bridge, AllowedOpsReachTheirService) {
  EXPECT_EQ(send(message("app.name")).value, json("Velmora Agent"));
  EXPECT_EQ(send(message("store.get", {{"key", "k"}})).value, json("k"));
}

TEST_F(Bridge, OpsOutsideThePermissionSetAreRefused) {
  // The list mixes a registered op, ops without a handler in this fixture and the bare prefix
  // `store`. The prefix shows that names are matched whole, so allowing `store.get` does not open
  // anything shorter.
  for (const char* op : {"log.write", "shell.execute", "window.close", "app.exit", "http.fetch", "store"}) {
    auto out = send(message(op));
    ASSERT_TRUE(out.error) << op;
    EXPECT_NE(out.error->find("not allowed"), std::string::npos) << *out.error;
    EXPECT_EQ(out.code, velmora::ErrorCode::refused) << op;
  }
  // An error answer alone would not prove that the handler stayed idle; the untouched flag does.
  EXPECT_FALSE(log_written_);
}

TEST_F(Bridge, AllowedButMissingOpFailsClearly) {
  // This op is in the permission set but has no handler in the fixture. It must answer
  // `unavailable`, not `refused`, so a caller can tell a missing service from a forbidden one.
  auto out = send(message("notification.batch"));
  ASSERT_TRUE(out.error);
  EXPECT_NE(out.error->find("not available"), std::string::npos) << *out.error;
  EXPECT_EQ(out.code, velmora::ErrorCode::unavailable);
}

TEST(Registry, TakesEachKnownOpOnce) {
  Registry registry;
  auto handler = [](const json&, Reply reply) { reply.ok(nullptr); };
  registry.add("store.get", handler);
  // A second handler for the same name throws, so a service cannot silently replace another's.
  EXPECT_THROW(registry.add("store.get", handler), std::logic_error);
  // A name outside the known op list throws at registration, which exposes a typing mistake at
  // start-up and not at the first call.
  EXPECT_THROW(registry.add("store.fetch", handler), std::logic_error);
  EXPECT_NE(registry.find("store.get"), nullptr);
}

TEST(Registry, PermissionSetIsTheOpListLessWhatThePageMayNotCall) {
  const auto& allowed = main_window_permissions().ops;
  // Runs over the op table itself, so a newly added op is covered without touching this test. Both
  // directions are checked: allowed where the flag is true, absent where it is false.
  for (const auto& op : kOps) EXPECT_EQ(allowed.count(std::string(op.name)) > 0, op.page_may_call) << op.name;
  EXPECT_FALSE(main_window_permissions().allows("log.write"));
}

TEST_F(Bridge, ServiceFailureBecomesAnError) {
  // The handler throws without using its reply. The dispatcher has to catch the exception, answer
  // in the handler's place and keep the exception's text.
  auto out = send(message("store.set", {{"key", "k"}}));
  ASSERT_TRUE(out.error);
  EXPECT_NE(out.error->find("disk full"), std::string::npos);
}

TEST_F(Bridge, RefusesSendersOutsideTheAppsOrigin) {
  // The addresses differ from the app's origin in scheme, host suffix, user info or form. The
  // development server's address is among them because this fixture does not configure it.
  for (const char* sender : {"https://evil.example/", "http://localhost:5173/", "velmora://localhost.evil/",
                             "velmora://evil@localhost/", "https://localhost/", "about:blank", "", "velmora:/x"}) {
    auto out = send(message("app.name"), sender);
    ASSERT_TRUE(out.error) << sender;
    EXPECT_NE(out.error->find("origin"), std::string::npos) << sender << ": " << *out.error;
  }
  // Scheme and host are compared without regard to case, and an address with no path still counts
  // as the app's origin.
  EXPECT_TRUE(send(message("app.name"), "VELMORA://LOCALHOST/index.html").value);
  EXPECT_TRUE(send(message("app.name"), "velmora://localhost").value);
}

// Origin, token and op are all valid here, so the window label is the only reason left to refuse.
TEST_F(Bridge, RefusesOtherWindows) { EXPECT_TRUE(send(message("app.name"), "velmora://localhost/", "settings").error); }

TEST_F(Bridge, DevServerOriginOnlyWhenConfigured) {
  // A second dispatcher over the same registry that differs only in its origin list, so the
  // accepted sender is due to that list.
  Dispatcher dev(registry_, main_window_permissions(), {"velmora://localhost", "http://localhost:5173"}, kToken);
  std::optional<json> value;
  dev.dispatch("main", "http://localhost:5173/#/chat", message("app.name"),
               Reply([&](json v) { value = v; }, [](velmora::Error) {}));
  EXPECT_EQ(value, json("Velmora Agent"));
}

TEST_F(Bridge, RefusesMessagesWithoutTheBridgeToken) {
  // The token is missing, wrong and empty in turn, while the sender and the op are acceptable.
  for (const auto& text : {json{{"op", "app.name"}}.dump(), json{{"op", "app.name"}, {"token", "guess"}}.dump(),
                           json{{"op", "app.name"}, {"token", ""}}.dump()}) {
    auto out = send(text);
    ASSERT_TRUE(out.error) << text;
    EXPECT_NE(out.error->find("bridge"), std::string::npos) << *out.error;
  }
  // With an empty configured token a plain comparison would accept an empty token from the page.
  // The dispatcher must refuse in this case too.
  Dispatcher tokenless(registry_, main_window_permissions(), {"velmora://localhost"}, "");
  std::optional<std::string> error;
  tokenless.dispatch("main", "velmora://localhost/", json{{"op", "app.name"}, {"token", ""}}.dump(),
                     Reply([](json) {}, [&](velmora::Error e) { error = e.message; }));
  EXPECT_TRUE(error);
}

TEST_F(Bridge, RefusesMalformedMessages) {
  // Most of the broken messages carry the valid token, so that the error is about their shape and
  // not about a missing token.
  const std::string token = std::string("\"token\":\"") + kToken + "\"";
  for (const std::string& text : {
           std::string(""),
           std::string("not json"),
           std::string("[\"app.name\"]"),
           std::string("\"app.name\""),
           std::string("{") + token + "}",
           std::string("{\"op\":42,") + token + "}",
           std::string("{\"op\":\"\",") + token + "}",
           std::string("{\"op\":\"app.name\",\"args\":\"x\",") + token + "}",
           std::string("{\"op\":\"app.name\",\"token\":7}"),
           std::string("{\"op\":\"app.name\",") + token,
       }) {
    // In order: empty text, no JSON, an array, a bare string, no op, a numeric op, an empty op,
    // args that are no object, a numeric token and a missing closing brace. The numeric token
    // counts as malformed, not as a wrong token.
    auto out = send(text);
    ASSERT_TRUE(out.error) << text;
    EXPECT_NE(out.error->find("malformed"), std::string::npos) << text << ": " << *out.error;
  }
  // Null args count as none.
  EXPECT_TRUE(send(std::string("{\"op\":\"app.name\",\"args\":null,") + token + "}").value);
}

TEST_F(Bridge, RefusesHugeMessagesBeforeParsing) {
  // The key alone has 1024 characters, so the message exceeds the limit of 1000 yet fits within
  // 2048 with its other fields. The same text thus passes or fails by the limit alone.
  std::string huge = message("store.get", {{"key", std::string(1024, 'x')}});
  EXPECT_TRUE(parse_message(huge, 2048).ok());
  auto refused = parse_message(huge, 1000);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("too large"), std::string::npos);
  // Deep nesting is data, not a crash.
  std::string deep(100000, '[');
  // The 100000 open brackets are never closed, so the parse must end in an error. It must also get
  // there without exhausting the stack.
  EXPECT_FALSE(parse_message(deep).ok());
}

TEST(MainWindowPermissions, ListsTheServicesOpsAndNotLogWrite) {
  const auto& set = main_window_permissions();
  EXPECT_EQ(set.window, "main");
  // Names are written out by hand and not read from the op table. An op that is dropped or has its
  // flag changed there still passes the comparison with the table, but fails here.
  for (const char* op : {"http.send",
                         "http.head",
                         "http.read",
                         "http.cancel",
                         "http.cancel_body",
                         "notification.is_permission_granted",
                         "notification.request_permission",
                         "notification.permission_state",
                         "notification.notify",
                         "notification.batch",
                         "notification.cancel",
                         "notification.get_pending",
                         "notification.get_active",
                         "notification.remove_active",
                         "notification.create_channel",
                         "notification.remove_channel",
                         "notification.list_channels",
                         "notification.register_action_types",
                         "notification.register_listener",
                         "notification.remove_listener",
                         "shell.open",
                         "store.load",
                         "store.get",
                         "store.has",
                         "store.set",
                         "store.delete",
                         "store.clear",
                         "store.reset",
                         "store.keys",
                         "store.values",
                         "store.entries",
                         "store.length",
                         "store.reload",
                         "store.save",
                         "app.name",
                         "app.version"}) {
    EXPECT_TRUE(set.allows(op)) << op;
  }
  // These must stay out of the page's reach; adding one to the set by mistake makes this loop
  // fail.
  for (const char* op : {"log.write", "shell.execute", "shell.kill", "shell.stdin_write", "window.set_title"}) {
    EXPECT_FALSE(set.allows(op)) << op;
  }
}

TEST(OriginOf, SchemeHostAndPortLowerCased) {
  EXPECT_EQ(origin_of("velmora://localhost/index.html"), "velmora://localhost");
  EXPECT_EQ(origin_of("http://LocalHost:5173/#/a"), "http://localhost:5173");
  EXPECT_EQ(origin_of("velmora://localhost?x"), "velmora://localhost");
  // An address without a host part has no origin, and the empty result cannot equal an allowed
  // origin.
  EXPECT_EQ(origin_of("about:blank"), "");
  // User info makes the origin empty instead of being stripped, so `user@host` is not treated as
  // `host`.
  EXPECT_EQ(origin_of("https://user@host/"), "");
}

TEST(BridgeToken, IsFreshAndLongEnough) {
  auto a = make_bridge_token();
  // The length is fixed at 64 characters, and the next line asks for a second token to show that
  // calls do not repeat a value.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, make_bridge_token());
}
