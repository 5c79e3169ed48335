#pragma once
// Per-minute write limits. The limit is a backend setting ("<bucket>_rate_limit" in
// backend_settings, 0 for none) read on every call, so the admin command can change it live.
#include <string>

#include "store/db.hpp"

namespace velmora::appwrite {

/// Counts one write of `subject` in the current minute; false when that goes over the limit.
bool take_write_slot(store::Conn& conn, const std::string& bucket, const std::string& subject);

}  // namespace velmora::appwrite
