/*
 * Creates and looks up users, checks passwords, and opens and closes sessions, all through SQL on
 * a connection the caller passes in. A new account runs from create_account through create_user,
 * the knowledge base and, when asked for, the organisation, with one commit after the last step.
 * Passwords and session secrets are hashed before they reach the database. The lookups share one
 * column order, which the row conversion reads by position. Input faults and duplicates leave as
 * HTTP errors, while a failed lookup or login is an empty optional.
 */
#include "accounts/accounts.hpp"

#include <nlohmann/json.hpp>

#include "auth/guard.hpp"
#include "auth/jwt.hpp"
#include "auth/password.hpp"
#include "auth/random.hpp"
#include "http/errors.hpp"
#include "http/json.hpp"
#include "knowledge/knowledge.hpp"
#include "store/documents.hpp"

namespace velmora::accounts {

namespace {

// Reads by position, so a query whose row comes here must select id, email, name, created_at and
// updated_at first and in that order.
User user_from(const store::Row& r) { return {r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)}; }

// Ends in a space because the lookups append their WHERE clause directly.
constexpr const char* kUserColumns = "SELECT id, email, name, created_at, updated_at FROM users ";

}  // namespace

bool plausible_email(const std::string& email) {
  auto at = email.find('@');
  // The bound on at + 1 rejects "a@": at is 1 and the size is 2, so nothing follows the sign.
  if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.size() > 254) return false;
  if (email.find('@', at + 1) != std::string::npos) return false;
  if (email.find_first_of(" \t\r\n") != std::string::npos) return false;
  auto dot = email.find('.', at + 1);
  return dot != std::string::npos && dot > at + 1 && dot + 1 < email.size();
}

void require_valid_password(const std::string& password) {
  // Both ends are allowed: sizes 8 and 256 pass, 7 and 257 throw.
  if (password.size() < 8 || password.size() > 256)
    throw http::bad_request(
        "Invalid `password` param: Password must be between 8 and 256 characters long, and should not be one of the "
        "commonly used password.");
}

User create_user(store::Conn& conn, const NewUser& input) {
  // A generated id goes through the same check below as one the caller chose.
  std::string id = input.id.empty() || input.id == "unique()" ? auth::unique_id() : input.id;
  if (!store::valid_document_id(id))
    throw http::bad_request(
        "Invalid `userId` param: Parameter must contain at most 36 chars. Valid chars are a-z, A-Z, 0-9, period, "
        "hyphen, and underscore. Can't start with a special char");
  if (!plausible_email(input.email)) throw http::bad_request("Invalid `email` param: Value must be a valid email address");
  require_valid_password(input.password);
  if (input.name.size() > 128)
    throw http::bad_request("Invalid `name` param: Value must be a valid string and at most 128 chars");
  // Taken once, so that created_at and updated_at start equal and the returned User carries the
  // same values as the row.
  std::string now = http::iso_time();
  try {
    conn.exec("INSERT INTO users (id, email, name, password_hash, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
              {id, input.email, input.name, auth::hash_password(input.password), now, now});
  } catch (const store::ConstraintError&) {
    // The insert itself detects duplicates, so there is no earlier lookup that a concurrent
    // sign-up could slip past.
    throw http::HttpError(409, "A user with the same id, email, or phone already exists in this project.", "user_already_exists",
                          "USER_EXISTS");
  }
  return {id, input.email, input.name, now, now};
}

Workspace create_organisation(store::Conn& conn, const Config& config, const User& user, const std::string& name) {
  std::string now = http::iso_time();
  // Both ids are made up front because the membership document has to name the organisation.
  Workspace ws{auth::unique_id(), auth::unique_id()};
  store::insert_document(conn, config, *store::find_collection("organisations"), ws.organisation_id,
                         {{"name", name}, {"email", user.email}, {"plan", "free"}, {"status", "active"}, {"created_at", now}},
                         user.id);
  // Email and organisation name are copied into the membership, so a later change to the
  // organisation document alone does not alter them here.
  store::insert_document(conn, config, *store::find_collection("user_organisations"), ws.membership_id,
                         {{"user_id", user.id},
                          {"organisation_id", ws.organisation_id},
                          {"email", user.email},
                          {"organisation_name", name},
                          {"role", "owner"},
                          {"subscription", "free"},
                          {"account_status", "active"},
                          {"created_at", now}},
                         user.id);
  return ws;
}

CreatedAccount create_account(store::Conn& conn, const Config& config, const NewUser& input,
                              const std::optional<std::string>& organisation_name) {
  // Opened before the first insert so that user, knowledge base and workspace share one commit; an
  // exception from any step leaves before that commit.
  store::Transaction tx(conn);
  CreatedAccount created{create_user(conn, input), std::nullopt};
  knowledge::create_knowledge_base(conn, config, created.user.id);
  // Tests whether a name was given, not its content: an empty string still creates an
  // organisation.
  if (organisation_name) created.workspace = create_organisation(conn, config, created.user, *organisation_name);
  tx.commit();
  return created;
}

std::optional<User> find_user(store::Conn& conn, const std::string& id) {
  auto row = conn.one(std::string(kUserColumns) + "WHERE id = ?", {id});
  if (!row) return std::nullopt;
  return user_from(*row);
}

std::optional<User> find_user_by_email(store::Conn& conn, const std::string& email) {
  auto row = conn.one(std::string(kUserColumns) + "WHERE email = ?", {email});
  if (!row) return std::nullopt;
  return user_from(*row);
}

std::optional<User> check_credentials(store::Conn& conn, const std::string& email, const std::string& password) {
  // The hash is selected last, at position 5, which keeps positions 0 to 4 as user_from expects
  // them.
  auto row = conn.one("SELECT id, email, name, created_at, updated_at, password_hash FROM users WHERE email = ?", {email});
  if (!row) {
    // Same work as for a known e-mail, so timing does not tell which e-mails have accounts.
    auth::verify_password(password, "pbkdf2-sha256$100000$00000000000000000000000000000000$00");
    return std::nullopt;
  }
  if (!auth::verify_password(password, row->text(5))) return std::nullopt;
  return user_from(*row);
}

void rename_user(store::Conn& conn, const std::string& id, const std::string& name) {
  // An unknown id updates no row and is not reported to the caller.
  conn.exec("UPDATE users SET name = ?, updated_at = ? WHERE id = ?", {name, http::iso_time(), id});
}

Session create_session(store::Conn& conn, const std::string& user_id) {
  // The expiry is in Unix seconds, 31,536,000 after now. The plain secret exists only in the
  // returned Session, since the insert stores its hash.
  Session s{auth::unique_id(), user_id, auth::random_hex(32), http::iso_time(), http::unix_now() + kSessionSeconds};
  conn.exec("INSERT INTO sessions (id, user_id, secret_hash, created_at, expires_at) VALUES (?, ?, ?, ?, ?)",
            {s.id, s.user_id, auth::hash_secret(s.secret), s.created_at, s.expires_at});
  return s;
}

bool delete_session(store::Conn& conn, const std::string& user_id, const std::string& session_id) {
  // Matching user_id as well means another user's session id deletes nothing and gives false.
  return conn.exec("DELETE FROM sessions WHERE id = ? AND user_id = ?", {session_id, user_id}) > 0;
}

std::string issue_jwt(const App& app, const std::string& user_id, const std::string& session_id, std::int64_t seconds) {
  // The lifetime counts from this call, so the default of 15 * 60 expires 900 seconds from now.
  return auth::sign_jwt({user_id, session_id, http::unix_now() + seconds}, app.jwt_secret);
}

}  // namespace velmora::accounts
