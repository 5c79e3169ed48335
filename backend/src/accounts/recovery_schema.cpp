// Password recovery secrets, by hash only; a user's go when the user goes.
#include "store/migrations.hpp"

VELMORA_MIGRATION("recovery", 1, R"sql(
CREATE TABLE recovery_tokens (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  secret_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX recovery_tokens_user ON recovery_tokens(user_id);
)sql");
