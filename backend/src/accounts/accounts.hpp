#pragma once
// Accounts: users, their sessions, and the organisation (workspace) a new account may start
// with. Every path that creates an account (the Appwrite part, onboarding) goes through here.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "store/db.hpp"

namespace velmora::accounts {

struct User {
  std::string id;
  std::string email;
  std::string name;
  std::string created_at;
  std::string updated_at;
};

struct NewUser {
  std::string id;  // empty or "unique()": a fresh id
  std::string email;
  std::string password;
  std::string name;
};

struct Workspace {
  std::string organisation_id;
  std::string membership_id;
};

struct CreatedAccount {
  User user;
  std::optional<Workspace> workspace;
};

/// Creates the user; HttpError 400 for an invalid e-mail, password or id, 409
/// ("user_already_exists") when the e-mail or id is taken. Runs inside the caller's transaction.
/// A plausible address: one "@", something before it, a dotted domain after it, no spaces.
bool plausible_email(const std::string& email);

/// HttpError 400 unless the password is 8 to 256 characters long.
void require_valid_password(const std::string& password);

User create_user(store::Conn& conn, const NewUser& input);

/// Creates an "organisations" document and the user's owner membership in "user_organisations",
/// shaped like the ones onboarding writes. Runs inside the caller's transaction.
Workspace create_organisation(store::Conn& conn, const Config& config, const User& user, const std::string& name);

/// User, and when organisation_name is given its organisation and membership, in one transaction.
CreatedAccount create_account(store::Conn& conn, const Config& config, const NewUser& input,
                              const std::optional<std::string>& organisation_name = std::nullopt);

std::optional<User> find_user(store::Conn& conn, const std::string& id);
std::optional<User> find_user_by_email(store::Conn& conn, const std::string& email);
/// The user when the e-mail and password match; nullopt otherwise (same answer either way).
std::optional<User> check_credentials(store::Conn& conn, const std::string& email, const std::string& password);
void rename_user(store::Conn& conn, const std::string& id, const std::string& name);

struct Session {
  std::string id;
  std::string user_id;
  std::string secret;  // handed to the client once; only its hash is stored
  std::string created_at;
  std::int64_t expires_at = 0;
};

constexpr std::int64_t kSessionSeconds = 365LL * 24 * 60 * 60;

Session create_session(store::Conn& conn, const std::string& user_id);
/// Deletes one of the user's sessions; false when there was none.
bool delete_session(store::Conn& conn, const std::string& user_id, const std::string& session_id);

/// A JWT for the Velmora API bound to the session, valid for `seconds`.
std::string issue_jwt(const App& app, const std::string& user_id, const std::string& session_id, std::int64_t seconds = 15 * 60);

}  // namespace velmora::accounts
