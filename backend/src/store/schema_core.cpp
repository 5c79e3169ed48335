// The core schema: accounts and sessions, the documents of the Appwrite part, settings, plans,
// token usage and the switches of the admin command.
#include "store/migrations.hpp"

// Runs as one script. The CREATE statements carry no IF NOT EXISTS, because the record kept by
// migrate stops a second run. Several keys are what upserts elsewhere name in ON CONFLICT:
// (user_id, organisation_id, setting_key) in settings, (organisation_id, month) in token_usage,
// organisation_id in organisation_plans and name in plans; SQLite rejects those statements if no
// matching unique key exists. The documents key includes the collection, so two collections may
// use the same id. NOCASE on email makes addresses that differ only in ASCII case collide. The
// index on (collection, seq) serves the MAX(seq) lookup of each document insert.
VELMORA_MIGRATION("core", 1, R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  secret_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);

-- One table for the document collections. user_id and organisation_id are copied out of the
-- document's data on every write: they decide who may read or change it.
CREATE TABLE documents (
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  data TEXT NOT NULL,
  user_id TEXT NOT NULL DEFAULT '',
  organisation_id TEXT NOT NULL DEFAULT '',
  created_by TEXT NOT NULL DEFAULT '',
  seq INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (collection, id)
);
CREATE INDEX documents_user ON documents(collection, user_id);
CREATE INDEX documents_organisation ON documents(collection, organisation_id);
CREATE INDEX documents_seq ON documents(collection, seq);

-- Settings of the Velmora API. '' stands for "no user" or "no organisation", so the UNIQUE rule
-- also holds for settings of one scope only.
CREATE TABLE settings (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL DEFAULT '',
  organisation_id TEXT NOT NULL DEFAULT '',
  setting_key TEXT NOT NULL,
  setting_value TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (user_id, organisation_id, setting_key)
);
CREATE INDEX settings_organisation ON settings(organisation_id, setting_key);

CREATE TABLE plans (
  name TEXT PRIMARY KEY,
  token_limit INTEGER NOT NULL
);
INSERT INTO plans (name, token_limit) VALUES ('free', 100000), ('pro', 2000000), ('business', 10000000);

CREATE TABLE organisation_plans (
  organisation_id TEXT PRIMARY KEY,
  plan TEXT NOT NULL REFERENCES plans(name)
);
CREATE TABLE token_usage (
  organisation_id TEXT NOT NULL,
  month TEXT NOT NULL,
  tokens INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (organisation_id, month)
);

CREATE TABLE backend_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
INSERT INTO backend_settings (key, value) VALUES ('integration_data_rate_limit', '600');

CREATE TABLE rate_counters (
  bucket TEXT NOT NULL,
  subject TEXT NOT NULL,
  minute INTEGER NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (bucket, subject, minute)
);

CREATE TABLE faults (
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  code TEXT NOT NULL,
  message TEXT NOT NULL,
  remaining INTEGER,
  PRIMARY KEY (method, path)
);
)sql");
