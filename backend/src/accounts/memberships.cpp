/*
 * Answers membership questions from the "user_organisations" documents, querying the database on
 * each call and keeping no state.
 */
#include "accounts/memberships.hpp"

namespace velmora::accounts {

bool is_member(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  // Empty ids are refused before the query, since a membership document can carry an empty
  // organisation_id and would match one.
  if (user_id.empty() || organisation_id.empty()) return false;
  return conn
      .one("SELECT 1 FROM documents WHERE collection = 'user_organisations' AND user_id = ? AND organisation_id = ?",
           {user_id, organisation_id})
      .has_value();
}

std::string member_role(store::Conn& conn, const std::string& user_id, const std::string& organisation_id) {
  auto rows = conn.all(
      "SELECT COALESCE(json_extract(data, '$.role'), '') FROM documents WHERE collection = 'user_organisations'"
      " AND user_id = ? AND organisation_id = ?",
      {user_id, organisation_id});
  std::string role;
  for (const auto& r : rows) {
    if (r.text(0) == "owner") return "owner";
    // A membership without a role counts as "member", so an empty result means no membership at
    // all. Roles "" then "admin" give "member"; "admin" then "owner" give "owner".
    if (role.empty()) role = r.text(0).empty() ? "member" : r.text(0);
  }
  return role;
}

std::string first_organisation(store::Conn& conn, const std::string& user_id) {
  auto row = conn.one(
      "SELECT organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?"
      " AND organisation_id <> '' ORDER BY seq LIMIT 1",
      {user_id});
  return row ? row->text(0) : std::string();
}

}  // namespace velmora::accounts
