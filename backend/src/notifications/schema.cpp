// Which insight went out on which channel to whom: the digest sends each one once per channel.
#include "store/migrations.hpp"

VELMORA_MIGRATION("notifications", 1, R"sql(
CREATE TABLE insight_deliveries (
  insight_id TEXT NOT NULL,
  channel TEXT NOT NULL,
  user_id TEXT NOT NULL,
  delivered_at TEXT NOT NULL,
  PRIMARY KEY (insight_id, channel, user_id)
);
)sql");
