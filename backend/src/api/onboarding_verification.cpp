/*
 * Decides whether a sign-up request passes the human check and throws the same 400 error for every
 * refusal, so callers have no result to inspect. require_human reads the configured verifier on
 * each call, then tests the answer locally or posts it to a remote service. The admin command
 * writes that setting, so a change applies from the next check without a restart.
 */
#include "api/onboarding_verification.hpp"

#include <httplib.h>

#include <cstdlib>
#include <regex>

#include "admin/admin.hpp"
#include "http/errors.hpp"
#include "http/json.hpp"

namespace velmora::api {

namespace {

const char* kFailed = "Human verification failed. Please complete the check again.";

http::HttpError verification_failed() { return http::HttpError(400, kFailed, "general_argument_invalid", "VERIFICATION_FAILED"); }

struct VerifierAddress {
  std::string scheme_host_port;
  std::string path;
};

/// Only https, or plain http to this machine, so the secret never crosses a network in clear.
std::optional<VerifierAddress> parse_verifier(const std::string& address) {
  // The whole address must match, so one with a query or fragment is refused.
  static const std::regex form(R"(^(https?)://([A-Za-z0-9.\-]+)(:[0-9]{1,5})?(/[^\s?#]*)?$)");
  std::smatch m;
  if (!std::regex_match(address, m, form)) return std::nullopt;
  std::string scheme = m[1], host = m[2];
  if (scheme == "http" && host != "127.0.0.1" && host != "localhost") return std::nullopt;
  std::string path = m[4].matched ? std::string(m[4]) : "/";
  // The port group includes its colon and is empty when no port was given, so it can be appended
  // directly.
  return VerifierAddress{scheme + "://" + host + std::string(m[3]), path};
}

bool remote_verifier_accepts(const std::string& address, const std::string& answer) {
  auto target = parse_verifier(address);
  const char* secret = std::getenv(kVerificationSecretEnv);
  // An unusable address or an unset secret refuses everyone; it does not fall back to the local
  // check.
  if (!target || !secret || !*secret) return false;
  httplib::Client client(target->scheme_host_port);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  // The secret goes only to the configured host; a redirect is not 200 and counts as a refusal.
  client.set_follow_location(false);
  httplib::Params form{{"secret", secret}, {"response", answer}};
  auto res = client.Post(target->path, form);
  if (!res || res->status != 200) return false;
  // Malformed JSON yields a discarded value instead of an exception, and the is_object test then
  // turns it down.
  auto body = http::json::parse(res->body, nullptr, false);
  return body.is_object() && body.value("success", false) == true;
}

}  // namespace

std::string configured_verifier(store::Conn& conn) {
  auto row = conn.one("SELECT value FROM backend_settings WHERE key = ?", {kVerifierSettingKey});
  if (!row || row->text(0).empty()) return "local";
  return row->text(0);
}

bool local_verifier_accepts(const std::string& answer) {
  static const std::regex stand_in("^velmora-standin-[0-9a-f]{32}$");
  return answer == "desktop" || std::regex_match(answer, stand_in);
}

void require_human(App& app, const std::string& answer) {
  if (answer.empty() || answer.size() > 4096) throw verification_failed();
  std::string verifier;
  {
    // The inner scope returns the connection before the remote call, which may wait several
    // seconds.
    auto conn = app.db.lease();
    verifier = configured_verifier(*conn);
  }
  bool passed = verifier == "local" ? local_verifier_accepts(answer) : remote_verifier_accepts(verifier, answer);
  if (!passed) throw verification_failed();
}

VELMORA_ADMIN_COMMAND("verifier", "verifier local|https://HOST/PATH", [](admin::Context& ctx) {
  const std::string& value = ctx.arg(0, "verifier");
  // Uses the parser that the check itself uses, so an address accepted here is also accepted
  // there.
  if (value != "local" && !parse_verifier(value))
    throw admin::UsageError("the verifier is \"local\" or an https address (http only on loopback)");
  auto conn = ctx.app.db.lease();
  conn->exec("INSERT INTO backend_settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
             {kVerifierSettingKey, value});
  ctx.out << "verifier: " << value << "\n";
  return 0;
});

}  // namespace velmora::api
