/*
 * Issues password recovery secrets, builds the link that carries them and exchanges one for a new
 * password. create_recovery stores a hash and returns the plain secret, recovery_link puts that
 * secret into a URL, and redeem_recovery hashes what comes back to find the row.
 */
#include "accounts/recovery.hpp"

#include <cctype>

#include "accounts/accounts.hpp"
#include "auth/guard.hpp"
#include "auth/password.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"

namespace velmora::accounts {

namespace {

std::string percent_encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and would give a wrong
  // index into kHex. A colon, 0x3A, becomes "%3A".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

RecoveryToken create_recovery(store::Conn& conn, const std::string& user_id, std::int64_t now) {
  RecoveryToken token{auth::unique_id(), user_id, auth::random_hex(32), now + kRecoverySeconds};
  // Spent and stale secrets of anyone are of no use any more: cleared on the way.
  conn.exec("DELETE FROM recovery_tokens WHERE expires_at <= ?", {now});
  conn.exec("INSERT INTO recovery_tokens (id, user_id, secret_hash, created_at, expires_at) VALUES (?, ?, ?, ?, ?)",
            {token.id, user_id, auth::hash_secret(token.secret), http::iso_time(), token.expires_at});
  return token;
}

RecoveryResult redeem_recovery(store::Conn& conn, const std::string& user_id, const std::string& secret,
                               const std::string& new_password, const std::string& keep_session, std::int64_t now) {
  require_valid_password(new_password);
  store::Transaction tx(conn);
  // A secret is dead at the very second it expires, which agrees with the <= of the cleanup in
  // create_recovery.
  auto live = conn.one("SELECT id FROM recovery_tokens WHERE user_id = ? AND secret_hash = ? AND expires_at > ?",
                       {user_id, auth::hash_secret(secret), now});
  // Leaves before any write, so a wrong secret does not use up the user's live ones.
  if (!live) return RecoveryResult::invalid;
  conn.exec("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?",
            {auth::hash_password(new_password), http::iso_time(), user_id});
  conn.exec("DELETE FROM recovery_tokens WHERE user_id = ?", {user_id});
  // An empty keep_session equals no generated session id, so every session of the user ends.
  conn.exec("DELETE FROM sessions WHERE user_id = ? AND id <> ?", {user_id, keep_session});
  tx.commit();
  return RecoveryResult::ok;
}

std::string recovery_link(const std::string& url, const RecoveryToken& token) {
  const auto expire = http::iso_time(std::chrono::system_clock::time_point(std::chrono::seconds(token.expires_at)));
  std::string params = "userId=" + percent_encoded(token.user_id);
  params += "&secret=" + percent_encoded(token.secret);
  params += "&expire=" + percent_encoded(expire);
  const auto hash = url.find('#');
  // Only the fragment, if present, decides the joint. For "/app?x=1#/reset" the part is "#/reset",
  // which has no question mark, so the result continues "#/reset?userId=" despite the earlier
  // query.
  const std::string_view part = hash == std::string::npos ? std::string_view(url) : std::string_view(url).substr(hash);
  const char joint = part.find('?') == std::string_view::npos ? '?' : '&';
  return url + joint + params;
}

}  // namespace velmora::accounts
