#pragma once
// Schema migrations, numbered per feature. A feature registers its steps from its own file:
//
//   VELMORA_MIGRATION("chat", 1, "CREATE TABLE conversations (...);");
//
// At start every step not yet applied runs once, in version order within its feature; the
// feature "core" (users, sessions, documents, settings, plans) always runs first, then the
// others by name. A step never changes once it is released: add a new version instead.
#include <string>
#include <vector>

#include "store/db.hpp"

namespace velmora::store {

struct Migration {
  std::string feature;
  int version;
  std::string sql;
};

bool register_migration(std::string feature, int version, std::string sql);
const std::vector<Migration>& registered_migrations();

/// Applies every pending step, each in its own transaction. Returns how many ran.
int migrate(Conn& conn);

}  // namespace velmora::store

#define VELMORA_MIGRATION_CAT2(a, b) a##b
#define VELMORA_MIGRATION_CAT(a, b) VELMORA_MIGRATION_CAT2(a, b)
#define VELMORA_MIGRATION(feature, version, sql)                          \
  static const bool VELMORA_MIGRATION_CAT(velmora_migration_, __LINE__) = \
      ::velmora::store::register_migration(feature, version, sql)
