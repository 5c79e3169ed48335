#pragma once
// Who belongs to which organisation: the "user_organisations" documents link a user to an
// organisation with a role. Every access check on organisation data asks here.
#include <string>

#include "store/db.hpp"

namespace velmora::accounts {

/// Is the user a member of the organisation (a "user_organisations" document links them)?
bool is_member(store::Conn& conn, const std::string& user_id, const std::string& organisation_id);
/// The member's role in the organisation ("owner" wins over any other), empty when not a member.
std::string member_role(store::Conn& conn, const std::string& user_id, const std::string& organisation_id);
/// The organisation a caller of the API acts for: the first one they joined, "" for none yet.
std::string first_organisation(store::Conn& conn, const std::string& user_id);

}  // namespace velmora::accounts
