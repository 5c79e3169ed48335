// Insights found in an organisation's rows, and when the engine last ran for it.
#include "store/migrations.hpp"

// The unique pair of organisation and fingerprint keeps a repeated finding in one row, which
// generate relies on when it updates first and inserts otherwise. The index serves the
// newest-first list. insight_runs has one row per organisation, with a Unix time for the daily
// check.
VELMORA_MIGRATION("insights", 1, R"sql(
CREATE TABLE insights (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  severity TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'new',
  occurrence_count INTEGER NOT NULL DEFAULT 1,
  recommended_actions TEXT NOT NULL DEFAULT '',
  evidence_json TEXT NOT NULL DEFAULT '{}',
  source_id TEXT NOT NULL DEFAULT '',
  source_label TEXT NOT NULL DEFAULT '',
  verification_link TEXT NOT NULL DEFAULT '',
  first_detected_at TEXT NOT NULL,
  last_detected_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (organisation_id, fingerprint)
);
CREATE INDEX insights_recent ON insights(organisation_id, last_detected_at);

CREATE TABLE insight_runs (
  organisation_id TEXT PRIMARY KEY,
  last_run_at INTEGER NOT NULL
);
)sql");
