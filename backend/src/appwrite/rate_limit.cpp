/*
 * An accepted write raises a database counter kept per bucket, subject and minute; a refused one
 * changes nothing. With a limit of 3 the fourth write in a minute gets false, and the next minute
 * starts a new row.
 */
#include "appwrite/rate_limit.hpp"

#include "http/json.hpp"

namespace velmora::appwrite {

bool take_write_slot(store::Conn& conn, const std::string& bucket, const std::string& subject) {
  auto setting = conn.one("SELECT value FROM backend_settings WHERE key = ?", {bucket + "_rate_limit"});
  long long limit = setting ? std::stoll(setting->text(0)) : 0;
  // A missing setting counts as 0, and unlimited writes are not counted.
  if (limit <= 0) return true;
  long long minute = http::unix_now() / 60;
  auto row =
      conn.one("SELECT count FROM rate_counters WHERE bucket = ? AND subject = ? AND minute = ?", {bucket, subject, minute});
  if (row && row->integer(0) >= limit) return false;
  conn.exec(
      "INSERT INTO rate_counters (bucket, subject, minute, count) VALUES (?, ?, ?, 1)"
      " ON CONFLICT (bucket, subject, minute) DO UPDATE SET count = count + 1",
      {bucket, subject, minute});
  // Older minutes are never read again.
  conn.exec("DELETE FROM rate_counters WHERE bucket = ? AND subject = ? AND minute < ?", {bucket, subject, minute});
  return true;
}

}  // namespace velmora::appwrite
