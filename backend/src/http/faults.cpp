/*
 * Looks a request up in the faults table and hands back the status, code and message to answer
 * with, if a fault is set.
 */
#include "http/faults.hpp"

namespace velmora::http {

std::optional<Fault> take_fault(App& app, const std::string& method, const std::string& path) {
  auto conn = app.db.lease();
  // Read per request: the admin command changes faults while the server runs.
  auto row = conn->one(
      "SELECT method, status, code, message, remaining FROM faults WHERE path = ? AND method IN (?, '*')"
      " AND (remaining IS NULL OR remaining > 0) ORDER BY method = '*' LIMIT 1",
      {path, method});
  if (!row) return std::nullopt;
  // A null remaining count never runs out; the row's own method may be '*'.
  if (!row->null(4))
    conn->exec("UPDATE faults SET remaining = remaining - 1 WHERE method = ? AND path = ? AND remaining > 0",
               {row->text(0), path});
  return Fault{static_cast<int>(row->integer(1)), row->text(2), row->text(3)};
}

}  // namespace velmora::http
