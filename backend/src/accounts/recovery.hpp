#pragma once
// Password recovery: a secret mailed to the account's address, good for one new password within
// the hour. Only the secret's hash is stored; using it ends every other session of the account.
#include <cstdint>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace velmora::accounts {

constexpr std::int64_t kRecoverySeconds = 60 * 60;

struct RecoveryToken {
  std::string id;
  std::string user_id;
  std::string secret;  // goes only into the mail
  std::int64_t expires_at = 0;
};

/// A fresh secret for the user, valid for kRecoverySeconds from `now`.
RecoveryToken create_recovery(store::Conn& conn, const std::string& user_id, std::int64_t now);

enum class RecoveryResult { ok, invalid };

/// Sets the new password when `secret` is a live recovery secret of the user; then every
/// recovery secret of the user is void and every session but `keep_session` (may be empty)
/// ended, in one transaction. The password must be valid (HttpError 400 otherwise, nothing used).
RecoveryResult redeem_recovery(store::Conn& conn, const std::string& user_id, const std::string& secret,
                               const std::string& new_password, const std::string& keep_session, std::int64_t now);

/// The link of the recovery mail: `url` with userId, secret and expire added to the query of
/// its fragment when it has one (the app routes in the fragment), else to its query.
std::string recovery_link(const std::string& url, const RecoveryToken& token);

}  // namespace velmora::accounts
