/*
 * Picks the organisation of the user's membership document with the lowest seq, passing over those
 * that name no organisation.
 */
#include "accounts/membership.hpp"

namespace velmora::accounts {

std::string first_organisation(store::Conn& conn, const std::string& user_id) {
  auto row = conn.one(
      "SELECT organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?"
      " AND organisation_id <> '' ORDER BY seq LIMIT 1",
      {user_id});
  return row ? row->text(0) : std::string();
}

}  // namespace velmora::accounts
