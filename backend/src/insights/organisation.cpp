/*
 * Settles which organisation a request works on: a named one must pass the membership check or a
 * forbidden error is thrown, and without a name the lowest seq among the user's membership
 * documents decides. Callers must handle an empty result.
 */
#include "insights/organisation.hpp"

#include "accounts/memberships.hpp"
#include "http/errors.hpp"

namespace velmora::insights {

std::string first_organisation(store::Conn& conn, const std::string& user_id) {
  auto row = conn.one(
      "SELECT organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?"
      " AND organisation_id <> '' ORDER BY seq LIMIT 1",
      {user_id});
  return row ? row->text(0) : std::string();
}

std::string organisation_for(store::Conn& conn, const std::string& user_id, const std::string& named) {
  if (named.empty()) return first_organisation(conn, user_id);
  if (!accounts::is_member(conn, user_id, named)) throw http::forbidden("You do not have access to this organisation.");
  return named;
}

}  // namespace velmora::insights
