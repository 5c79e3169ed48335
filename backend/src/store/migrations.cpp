/*
 * Collects migration steps from across the program and applies the pending ones to a database.
 * Registration only fills a list; migrate sorts a copy of it, refuses duplicates, and records each
 * applied step in schema_migrations, which is how a later start knows to pass over it.
 */
#include "store/migrations.hpp"

#include <algorithm>
#include <stdexcept>

namespace velmora::store {

namespace {
// A function-local static is built on first use, so steps registered during static initialisation
// in other source files find the list ready whatever order those files are initialised in.
std::vector<Migration>& registry() {
  static std::vector<Migration> steps;
  return steps;
}
}  // namespace

bool register_migration(std::string feature, int version, std::string sql) {
  registry().push_back({std::move(feature), version, std::move(sql)});
  return true;
}

const std::vector<Migration>& registered_migrations() { return registry(); }

int migrate(Conn& conn) {
  conn.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations (feature TEXT NOT NULL, version INTEGER NOT NULL,"
      " applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
      " PRIMARY KEY (feature, version))");
  std::vector<Migration> steps = registry();
  // "core" sorts before an earlier name such as "chat", so features can build on its tables. Equal
  // feature and version end up side by side, which lets the check below compare neighbours only.
  std::sort(steps.begin(), steps.end(), [](const Migration& a, const Migration& b) {
    bool a_core = a.feature == "core", b_core = b.feature == "core";
    if (a_core != b_core) return a_core;
    if (a.feature != b.feature) return a.feature < b.feature;
    return a.version < b.version;
  });
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i].feature == steps[i - 1].feature && steps[i].version == steps[i - 1].version)
      throw std::logic_error("migration " + steps[i].feature + "/" + std::to_string(steps[i].version) + " is registered twice");
  }
  int ran = 0;
  for (const auto& step : steps) {
    // The step and its record share one transaction, so neither is committed without the other.
    Transaction tx(conn);
    if (conn.one("SELECT 1 FROM schema_migrations WHERE feature = ? AND version = ?", {step.feature, step.version})) continue;
    conn.exec_script(step.sql);
    conn.exec("INSERT INTO schema_migrations (feature, version) VALUES (?, ?)", {step.feature, step.version});
    tx.commit();
    ++ran;
  }
  return ran;
}

}  // namespace velmora::store
