// The saved reports; `seq` orders them by saving, whatever their clocks say.
#include "store/migrations.hpp"

VELMORA_MIGRATION("reports", 1, R"sql(
CREATE TABLE reports (
  id TEXT PRIMARY KEY,
  seq INTEGER NOT NULL,
  user_id TEXT NOT NULL,
  organisation_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  period TEXT NOT NULL DEFAULT '',
  report_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX reports_by_organisation ON reports(organisation_id, seq);
)sql");
