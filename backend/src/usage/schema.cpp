#include "store/migrations.hpp"

// Tokens set aside for turns that are running, so concurrent turns cannot all spend the same
// headroom. A reservation older than a turn can last is ignored (its process died).
VELMORA_MIGRATION("usage", 1, R"sql(
CREATE TABLE token_reservations (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL,
  tokens INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX token_reservations_by_organisation ON token_reservations (organisation_id, created_at);
)sql");
