/*
 * Serves made-up orders over HTTP on loopback behind a token or an API key. The constructor fills
 * in missing secrets and registers the handlers, start binds the port and runs the server on its
 * own thread, and stop ends and joins that thread. A client posts a grant to the token endpoint,
 * then sends the token with its order requests; the handlers read credentials and token that are
 * settled before the server starts. The admin command at the end runs one instance until a signal
 * arrives.
 */
#include "integrations/demo_api.hpp"

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>

#include "admin/admin.hpp"
#include "auth/random.hpp"
#include "sources/table.hpp"

namespace velmora::integrations {

namespace {

using nlohmann::json;

// A missing field gives an empty string, the same as a field sent empty.
std::string form_value(const std::string& body, const std::string& name) {
  httplib::Params params;
  httplib::detail::parse_query_text(body, params);
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// Works everything out from i, so a page asked for twice holds the same orders. For i = 9: product
// 63 % 5 = 3, quantity 1 + 27 % 4 = 4, total 120 * 4 = 480, date 2025-10-18, region South, and
// refunded because 9 divides by 9.
json order(int i) {
  static const char* regions[] = {"North", "South", "East", "West"};
  static const char* products[] = {"Trail Tent", "Camp Stove", "Rain Jacket", "Sleeping Bag", "Head Torch"};
  static const double prices[] = {199.0, 49.5, 89.0, 120.0, 25.0};
  int product = (i * 7) % 5, quantity = 1 + (i * 3) % 4;
  char date[16];
  // The day stays within 1 to 28, so it exists in every month.
  std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + i % 12, 1 + (i * 5) % 28);
  return {{"orderId", "DEMO-" + std::to_string(1000 + i)},
          {"date", date},
          {"region", regions[i % 4]},
          {"product", products[product]},
          {"quantity", quantity},
          {"total", prices[product] * quantity},
          {"status", i % 9 == 0 ? "refunded" : "paid"}};
}

}  // namespace

// The token is made once per object, and both grants hand out that same one.
DemoApi::DemoApi(DemoCredentials c) : credentials_(std::move(c)), token_(auth::random_hex(24)) {
  if (credentials_.client_secret.empty()) credentials_.client_secret = auth::random_hex(16);
  if (credentials_.password.empty()) credentials_.password = auth::random_hex(8);
  if (credentials_.api_key.empty()) credentials_.api_key = auth::random_hex(16);

  server_.Post("/oauth/token", [this](const httplib::Request& req, httplib::Response& res) {
    std::string grant = form_value(req.body, "grant_type");
    // The client may authenticate with HTTP Basic or in the form body (RFC 6749, 2.3.1).
    std::string id = form_value(req.body, "client_id"), secret = form_value(req.body, "client_secret");
    std::string basic = req.get_header_value("Authorization");
    if (basic.rfind("Basic ", 0) == 0) {
      // A Basic header replaces the id and secret of the form. Text that cannot be decoded leaves
      // both empty, and since the constructor never leaves the secret empty, client_credentials
      // then fails.
      std::string decoded = sources::decode_base64(basic.substr(6)).value_or("");
      // Splits at the first colon, so a secret may hold colons itself. Both halves are URL-decoded
      // after the split, which keeps an encoded colon in the id from being taken for the
      // separator.
      auto colon = decoded.find(':');
      id = httplib::detail::decode_url(decoded.substr(0, colon), true);
      secret = colon == std::string::npos ? "" : httplib::detail::decode_url(decoded.substr(colon + 1), true);
    }
    bool ok = false;
    if (grant == "client_credentials") ok = id == credentials_.client_id && secret == credentials_.client_secret;
    if (grant == "password")
      ok = form_value(req.body, "username") == credentials_.username && form_value(req.body, "password") == credentials_.password;
    // Must come before the test of ok, which is false for an unknown grant too and would answer
    // 401 instead of 400.
    if (grant != "client_credentials" && grant != "password") {
      res.status = 400;
      res.set_content(R"({"error":"unsupported_grant_type"})", "application/json");
      return;
    }
    if (!ok) {
      res.status = 401;
      res.set_content(R"({"error":"invalid_client"})", "application/json");
      return;
    }
    res.set_content(json{{"access_token", token_}, {"token_type", "Bearer"}, {"expires_in", 3600}}.dump(), "application/json");
  });

  auto orders = [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) {
      res.status = 401;
      res.set_content(R"({"error":"unauthorized"})", "application/json");
      return;
    }
    // A missing page or one that is not a number means page 1, as do zero and negative numbers.
    int page = 1;
    try {
      if (req.has_param("page")) page = std::max(1, std::stoi(req.get_param_value("page")));
    } catch (...) {
    }
    // Rounds up: (45 + 19) / 20 = 3 pages, the last with orders 40 to 44. Page 4 would start at 60
    // and so has empty data, with next null.
    const int pages = (kOrders + kPageSize - 1) / kPageSize;
    json data = json::array();
    for (int i = (page - 1) * kPageSize; i < std::min(kOrders, page * kPageSize); ++i) data.push_back(order(i));
    json body = {{"data", data}, {"page", page}, {"totalPages", pages}, {"total", kOrders}};
    body["next"] = page < pages ? json("/orders?page=" + std::to_string(page + 1)) : json(nullptr);
    res.set_content(body.dump(), "application/json");
  };
  server_.Get("/orders", orders);
  server_.Post("/orders", orders);
}

// The server thread uses this object, so it has to be joined before the members go.
DemoApi::~DemoApi() { stop(); }

// Either header is enough. An absent X-API-Key reads as empty and cannot match, because the
// constructor fills an empty key.
bool DemoApi::authorised(const httplib::Request& req) const {
  return req.get_header_value("Authorization") == "Bearer " + token_ || req.get_header_value("X-API-Key") == credentials_.api_key;
}

// Binds on the calling thread, so a port that is taken gives -1 before any thread exists, and port
// 0 can return the number that was picked.
int DemoApi::start(int port) {
  int bound = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return -1;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Waits up to about two seconds for the server to run, so that a request or a stop right after
  // start finds it listening.
  for (int i = 0; i < 1000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return bound;
}

// May be called again, as the destructor does after an explicit stop: a joined thread is no longer
// joinable.
void DemoApi::stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace velmora::integrations

VELMORA_ADMIN_COMMAND("demo-api",
                      "demo-api [--port 8470]            a fake outside system (OAuth token, paged orders) on loopback",
                      [](velmora::admin::Context& ctx) {
                        int port = 8470;
                        for (std::size_t i = 0; i + 1 < ctx.args.size(); ++i)
                          if (ctx.args[i] == "--port") port = std::stoi(ctx.args[i + 1]);
                        // Wait for Ctrl-C or SIGTERM on this thread; the server runs on its own.
                        sigset_t stop_signals;
                        sigemptyset(&stop_signals);
                        sigaddset(&stop_signals, SIGINT);
                        sigaddset(&stop_signals, SIGTERM);
                        // Has to come before DemoApi starts its thread, because new threads
                        // inherit the signal mask. Otherwise the server thread could take the
                        // signal and the process would end without reaching sigwait.
                        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
                        // Empty braces keep the default names and leave the secrets to be made at
                        // random, which is why they are printed below.
                        velmora::integrations::DemoApi api({});
                        int bound = api.start(port);
                        if (bound <= 0) {
                          ctx.out << "Port " << port << " is taken; choose another with --port.\n";
                          return 1;
                        }
                        const auto& c = api.credentials();
                        std::string base = "http://127.0.0.1:" + std::to_string(bound);
                        ctx.out << "Demo outside system on " << base << " (Ctrl-C stops it)\n"
                                << "  Token URL:      " << base << "/oauth/token\n"
                                << "  Client ID:      " << c.client_id << "\n"
                                << "  Client secret:  " << c.client_secret << "\n"
                                << "  Username:       " << c.username << "   Password: " << c.password << "  (password grant)\n"
                                << "  API key:        " << c.api_key << "\n"
                                << "  Data URL:       " << base << "/orders   (GET or POST, response path \"data\", "
                                << velmora::integrations::DemoApi::kOrders << " orders in pages of "
                                << velmora::integrations::DemoApi::kPageSize << ")\n"
                                << std::flush;
                        int signal = 0;
                        sigwait(&stop_signals, &signal);
                        api.stop();
                        return 0;
                      });
