#pragma once
// Which organisation a request of the AI Feed or the notifications is about.
#include <string>

#include "store/db.hpp"

namespace velmora::insights {

/// The user's first organisation (the one onboarding made), empty when they have none.
std::string first_organisation(store::Conn& conn, const std::string& user_id);

/// `named` when the user is a member of it (403 otherwise), else their first organisation.
std::string organisation_for(store::Conn& conn, const std::string& user_id, const std::string& named);

}  // namespace velmora::insights
