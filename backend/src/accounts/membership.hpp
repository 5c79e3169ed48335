#pragma once
// Which organisation a caller of the API acts for: the first one they joined. Route groups that
// keep per-organisation data scope every read and write with it.
#include <string>

#include "store/db.hpp"

namespace velmora::accounts {

/// The caller's first organisation, or "" when they belong to none yet.
std::string first_organisation(store::Conn& conn, const std::string& user_id);

}  // namespace velmora::accounts
