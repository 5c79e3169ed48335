// The delivery channels against a loopback SMTP server and a loopback bot API written here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "fixture.hpp"

namespace {

using json = nlohmann::json;

/// Just enough SMTP for libcurl: greeting, EHLO, MAIL, RCPT, DATA, QUIT. Keeps each message.
class SmtpServer {
 public:
  // sin_port stays 0, so the kernel picks a free port and test runs side by side do not collide.
  SmtpServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Overwrites the address with the one really bound; until then the port in it is still 0.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Listening starts before the constructor returns, so a client that connects at once waits in
    // the backlog even if the thread has not reached accept yet.
    listen(fd_, 4);
    // Started in the constructor body, when m_ and messages_ are already built although they are
    // declared after thread_.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag first, then shutdown to wake the thread blocked in accept, which
  // close alone does not do on Linux, and the join last, before the members the thread uses are
  // destroyed. A conversation in progress holds the join until its client quits or disconnects.
  ~SmtpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, because the server thread may append while the test is
  // looking.
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> l(m_);
    return messages_;
  }

 private:
  // Serves one connection at a time. A failed accept is the normal way out, since the destructor
  // shuts the listening socket down.
  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      talk(c);
      close(c);
    }
  }
  // The "!" uses the result of write; GCC still warns about an ignored result when there is only a
  // cast to void.
  static void say(int c, const std::string& s) { (void)!write(c, s.data(), s.size()); }
  // A small state machine over lines: in_data decides whether a line is a command or message text.
  // buf and data live outside the read loop because neither lines nor messages need to match the
  // chunks that read returns.
  void talk(int c) {
    say(c, "220 loopback ESMTP\r\n");
    std::string buf, data;
    bool in_data = false;
    char chunk[4096];
    while (true) {
      ssize_t n = read(c, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
      std::size_t eol;
      // One read can hold several lines or end inside one. After "MAIL ...\r\nRC" the first line
      // is answered and "RC" waits in buf for the next chunk.
      while ((eol = buf.find("\r\n")) != std::string::npos) {
        std::string line = buf.substr(0, eol);
        buf.erase(0, eol + 2);
        if (in_data) {
          if (line == ".") {
            in_data = false;
            // The message is stored before the client hears "250 queued", so once a delivery has
            // been reported, messages() already includes it. The tests count messages straight
            // after the digest answers and rely on this.
            std::lock_guard<std::mutex> l(m_);
            messages_.push_back(data);
            data.clear();
            say(c, "250 queued\r\n");
          } else {
            // Lines are kept with a bare "\n", so a search in a stored message must not expect
            // "\r\n".
            data += line + "\n";
          }
          // Keeps message text away from the command check below; otherwise a body line starting
          // with "QUIT" would end the conversation.
          continue;
        }
        std::string verb = line.substr(0, 4);
        // "250-" announces another line and "250 " ends the reply; with the hyphen on the last
        // line the client would keep waiting. Neither AUTH nor STARTTLS is offered, which suits
        // the "plain" setting the test chooses.
        if (verb == "EHLO" || verb == "HELO") say(c, "250-loopback\r\n250 8BITMIME\r\n");
        else if (verb == "DATA") in_data = true, say(c, "354 go on\r\n");
        else if (verb == "QUIT") return say(c, "221 bye\r\n");
        else say(c, "250 ok\r\n");
      }
    }
  }
  int fd_ = -1, port_ = 0;
  // Atomic because the destructor sets it on the test's thread while serve() reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> messages_;
};

/// A Telegram-style bot API: sendMessage, getUpdates (refused while a webhook is set), deleteWebhook.
class BotApi {
 public:
  // The token is part of every route, so a request made with another token matches none of them.
  // It has to equal the VELMORA_BOT_TOKEN set by the fixture.
  explicit BotApi(std::string token) : token_(std::move(token)) {
    std::string base = "/bot" + token_;
    server_.Post(base + "/sendMessage", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the HTTP library's own threads, so sent_ is guarded here and in sent().
      std::lock_guard<std::mutex> l(m_);
      sent_.push_back(json::parse(req.body));
      res.set_content(R"({"ok":true,"result":{}})", "application/json");
    });
    server_.Post(base + "/getUpdates", [this](const httplib::Request&, httplib::Response& res) {
      if (webhook_) {
        res.status = 409;
        return res.set_content(
            R"({"ok":false,"error_code":409,"description":"Conflict: can't use getUpdates method while webhook is active"})",
            "application/json");
      }
      // Three updates from two chats: 4242 appears twice, the second time without a username, and
      // -100 comes as a channel_post rather than a message. A reader has to merge the repeats and
      // look at both kinds.
      res.set_content(
          R"({"ok":true,"result":[{"message":{"chat":{"id":4242,"first_name":"Ada","username":"ada"}}},)"
          R"({"message":{"chat":{"id":4242,"first_name":"Ada"}}},{"channel_post":{"chat":{"id":-100,"title":"Team"}}}]})",
          "application/json");
    });
    server_.Post(base + "/deleteWebhook", [this](const httplib::Request&, httplib::Response& res) {
      webhook_ = false;
      res.set_content(R"({"ok":true,"result":true})", "application/json");
    });
    // Binding here, before the thread starts, makes the port known by the time the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the listener for at most 500 × 2 ms, one second, and then goes on regardless.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // listen_after_bind blocks its thread until stop() is called, so joining first would never
  // return.
  ~BotApi() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<json> sent() {
    std::lock_guard<std::mutex> l(m_);
    return sent_;
  }
  // Public so that a test can put the API into the refusing state; atomic because the handlers
  // read and clear it on other threads.
  std::atomic<bool> webhook_{false};

 private:
  std::string token_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<json> sent_;
};

class Notifications : public velmora::testing::BackendTest {
 protected:
  // The token goes into the environment before the base fixture sets anything up, so it is there
  // from the start. TearDown undoes this in reverse, which keeps the token from reaching later
  // tests in the same process.
  void SetUp() override {
    setenv("VELMORA_BOT_TOKEN", "123:test-token", 1);
    BackendTest::SetUp();
  }
  void TearDown() override {
    BackendTest::TearDown();
    unsetenv("VELMORA_BOT_TOKEN");
  }
};

TEST_F(Notifications, UnconfiguredChannelsAreNotReady) {
  auto u = signup("ada@example.com");
  onboard(u, "Acme");
  auto status = body(get("/api/notifications", jwt_headers(u)));
  // The fixture has set a bot token, yet telegram is false: a token without a configured bot is
  // not enough. Comparing whole objects also proves that no telegramBot field is present.
  EXPECT_EQ(status["channels"], json({{"email", false}, {"telegram", false}}));
  // The override supplies an address, so the only thing lacking is the server's own mail setup,
  // and the error must say so.
  auto t = body(post("/api/notifications/test", {{"channel", "email"}, {"overrides", {{"email", {{"address", "a@b.c"}}}}}},
                     jwt_headers(u)));
  EXPECT_EQ(t["ok"], false);
  EXPECT_EQ(t["error"], "E-mail is not configured on this server.");
  auto chats = body(get("/api/notifications/telegram/chats", jwt_headers(u)));
  EXPECT_EQ(chats["ok"], false);
}

TEST_F(Notifications, DigestSendsEachInsightOncePerChannel) {
  SmtpServer smtp;
  BotApi bot("123:test-token");
  auto u = signup("ada@example.com");
  std::string org = onboard(u, "Acme");
  ASSERT_EQ(admin({"notify-smtp", "127.0.0.1", std::to_string(smtp.port()), "plain"}), 0);
  ASSERT_EQ(admin({"notify-bot", "http://127.0.0.1:" + std::to_string(bot.port()), "@TestBot"}), 0);
  auto status = body(get("/api/notifications", jwt_headers(u)));
  EXPECT_EQ(status["channels"], json({{"email", true}, {"telegram", true}, {"telegramBot", "@TestBot"}}));

  // The spaces around the address and the numeric chat id are deliberate: the mail must carry the
  // trimmed address, and the bot must receive the id as the string "4242".
  json prefs = {{"email", {{"enabled", true}, {"address", " ada@example.com "}}},
                {"telegram", {{"enabled", true}, {"chatId", 4242}}}};
  ASSERT_EQ(post("/api/settings",
                 {{"userId", u.id}, {"organisationId", org}, {"settingKey", "notification_preferences"}, {"settingValue", prefs}},
                 jwt_headers(u))
                ->status,
            200);
  admin({"insight-add", org, "high", "Revenue fell 40%"});
  admin({"insight-add", org, "low", "Stock is thin"});
  admin({"insight-add", org, "high", "Closed one", "resolved"});

  auto first = body(post("/api/notifications/digest", json::object(), jwt_headers(u)));
  // Counts messages, not insights: two open insights in one digest over two channels make 2, not
  // 4. The single new insight further down gives 2 as well.
  EXPECT_EQ(first["sent"], 2) << first.dump();
  ASSERT_EQ(smtp.messages().size(), 1u);
  const std::string mail = smtp.messages()[0];
  EXPECT_NE(mail.find("To: ada@example.com"), std::string::npos);
  EXPECT_NE(mail.find("[HIGH] Revenue fell 40%"), std::string::npos);
  EXPECT_NE(mail.find("[LOW] Stock is thin"), std::string::npos);
  EXPECT_EQ(mail.find("Closed one"), std::string::npos);
  ASSERT_EQ(bot.sent().size(), 1u);
  EXPECT_EQ(bot.sent()[0]["chat_id"], "4242");

  // With nothing new to report, no channel gets an empty digest.
  auto second = body(post("/api/notifications/digest", json::object(), jwt_headers(u)));
  EXPECT_EQ(second["sent"], 0);
  EXPECT_EQ(smtp.messages().size(), 1u);
  EXPECT_EQ(bot.sent().size(), 1u);

  admin({"insight-add", org, "medium", "A new one"});
  EXPECT_EQ(body(post("/api/notifications/digest", json::object(), jwt_headers(u)))["sent"], 2);
  ASSERT_EQ(smtp.messages().size(), 2u);
  EXPECT_NE(smtp.messages()[1].find("A new one"), std::string::npos);
  // The second mail holds only what that channel has not carried before.
  EXPECT_EQ(smtp.messages()[1].find("Revenue fell 40%"), std::string::npos);
  EXPECT_EQ(bot.sent().size(), 2u);

  // A test message goes out even though every insight has already been delivered, so the bot's
  // count rises from 2 to 3.
  auto test = body(post("/api/notifications/test", {{"channel", "telegram"}, {"overrides", prefs}}, jwt_headers(u)));
  EXPECT_EQ(test["ok"], true);
  EXPECT_EQ(bot.sent().size(), 3u);
}

TEST_F(Notifications, ChatsNeedTheWebhookRemovedFirst) {
  BotApi bot("123:test-token");
  auto u = signup("ada@example.com");
  onboard(u, "Acme");
  admin({"notify-bot", "http://127.0.0.1:" + std::to_string(bot.port())});
  bot.webhook_ = true;
  auto refused = body(get("/api/notifications/telegram/chats", jwt_headers(u)));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("webhook"), std::string::npos);
  // One call both removes the webhook and returns the chats. Had the webhook stayed, getUpdates
  // would have answered 409 again.
  auto relinked = body(post("/api/notifications/telegram/relink", json::object(), jwt_headers(u)));
  EXPECT_EQ(relinked["ok"], true);
  // The three updates become two chats in order of first appearance. The title comes from
  // first_name for the person and from title for the channel, which has no username field at all.
  EXPECT_EQ(relinked["chats"], json::parse(R"([{"id":4242,"title":"Ada","username":"ada"},{"id":-100,"title":"Team"}])"));
}

TEST_F(Notifications, OutboxWritesEachMessageAsAnEmlFileAndRefusesHeaderInjection) {
  auto u = signup("ada@example.com");
  onboard(u, "Acme");
  auto outbox = data_dir() / "outbox";
  admin({"notify-outbox", outbox.string()});
  // The line break would end the To header and turn the rest of the address into a Bcc header of
  // its own.
  auto bad = body(post("/api/notifications/test",
                       {{"channel", "email"}, {"overrides", {{"email", {{"address", "a@b.c\r\nBcc: x@y.z"}}}}}}, jwt_headers(u)));
  EXPECT_EQ(bad["ok"], false);
  auto ok = body(post("/api/notifications/test",
                      {{"channel", "email"}, {"overrides", {{"email", {{"address", "ada@example.com"}}}}}}, jwt_headers(u)));
  EXPECT_EQ(ok["ok"], true) << ok.dump();
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(outbox)) files.push_back(e.path());
  // Exactly one file after two attempts: the refused address left nothing behind.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".eml");
  std::ifstream in(files[0]);
  // The parentheses around the first iterator stop the line from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Read straight from disk, the message still has its "\r\n" line ends, unlike the copies
  // SmtpServer keeps.
  EXPECT_NE(text.find("To: ada@example.com\r\n"), std::string::npos);
  EXPECT_NE(text.find("Subject: Velmora test notification\r\n"), std::string::npos);
}

}  // namespace
