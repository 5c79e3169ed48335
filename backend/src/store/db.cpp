/*
 * Runs SQL against one SQLite file and turns its results and failures into C++ values and typed
 * exceptions. A Database lends out a Conn through a Lease, which hands it back when it ends. On a
 * Conn, a statement is taken from the cache or prepared, bound, and stepped to its end, with the
 * rows copied out. Failures along that path go through fail, which picks the exception type;
 * exec_script bypasses the cache and maps its own errors. A Transaction must end before the Lease
 * whose connection it uses.
 */
#include "store/db.hpp"

#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <mutex>

namespace velmora::store {

// NULL gives an empty string; use opt_text where the two must differ. Doubles come with six
// decimals, so 2.5 reads "2.500000". An index out of range throws std::out_of_range.
std::string Row::text(int i) const {
  const auto& v = values_.at(i);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (auto d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

// A double loses its fraction (2.9 gives 2) and NULL gives 0. Text is read up to its first
// non-digit, and text without a leading number throws std::invalid_argument, which is not a store
// Error.
std::int64_t Row::integer(int i) const {
  const auto& v = values_.at(i);
  if (auto n = std::get_if<std::int64_t>(&v)) return *n;
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}

double Row::real(int i) const {
  const auto& v = values_.at(i);
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
  if (auto s = std::get_if<std::string>(&v)) return std::stod(*s);
  return 0;
}

std::optional<std::string> Row::opt_text(int i) const {
  if (null(i)) return std::nullopt;
  return text(i);
}

// Tests run from the directory down to the file, and the first that matches is reported. Pass 0
// when no system error is known.
std::string describe_file_problem(const std::filesystem::path& file, int error_number) {
  std::error_code ec;
  auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  if (!std::filesystem::is_directory(dir, ec)) return "the directory " + dir.string() + " does not exist";
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
    return file.string() + " is not a regular file";
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) == 0) {
    if (fs.f_flag & ST_RDONLY) return dir.string() + " is on a read-only file system";
    // ENOSPC counts as full even when blocks are free again by now.
    if (fs.f_bavail == 0 || error_number == ENOSPC) return "the disk holding " + dir.string() + " is full";
  }
  // SQLite creates its WAL and journal files beside the database, so write access to the file
  // alone is not enough.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return "no permission to write in " + dir.string();
  if (std::filesystem::exists(file, ec) && ::access(file.c_str(), R_OK | W_OK) != 0)
    return "no permission to read and write " + file.string();
  return error_number ? file.string() + ": " + std::strerror(error_number) : file.string() + ": unknown cause";
}

Conn::Conn(const std::filesystem::path& file) : file_(file) {
  // SQLite usually returns a handle even when opening fails. The destructor does not run for a
  // constructor that throws, so the handlers below close it themselves.
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) throw Error(db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_busy_timeout(db_, 5000);
    // foreign_keys and synchronous belong to the connection, not the file, so they are set on each
    // open.
    exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  } catch (const BusyError&) {
    // Caught ahead of its base Error and rethrown unchanged, so callers can still tell a locked
    // database from one that cannot be opened.
    sqlite3_close(db_);
    throw;
  } catch (const Error& e) {
    // SQLite's own words ("unable to open database file", "disk I/O error") name neither the
    // file nor the cause; the operator needs both.
    int errno_seen = db_ ? sqlite3_system_errno(db_) : 0;
    // The system error number had to be read first, as it is kept in the handle.
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open the database " + file.string() + ": " + describe_file_problem(file, errno_seen) + " (" + e.what() +
                ")");
  }
}

// Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
// ones.
Conn::~Conn() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Conn::fail(int rc, std::string_view what) const {
  std::string msg = std::string(what) + ": " + sqlite3_errmsg(db_);
  // The low byte is the primary code, so extended codes are sorted too: 517 (SQLITE_BUSY_SNAPSHOT)
  // gives 5, SQLITE_BUSY.
  int primary = rc & 0xff;
  if (primary == SQLITE_FULL || (primary == SQLITE_IOERR && sqlite3_system_errno(db_) == ENOSPC))
    throw DiskFullError(msg + " (" + describe_file_problem(file_, ENOSPC) + ")");
  if (primary == SQLITE_READONLY || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)
    throw Error(msg + " (" + describe_file_problem(file_, sqlite3_system_errno(db_)) + ")");
  if (primary == SQLITE_CONSTRAINT) throw ConstraintError(msg);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw BusyError(msg);
  throw Error(msg);
}

// The cache keeps ownership of the returned statement. Clearing the bindings makes a parameter
// left unbound read as NULL instead of keeping the value of the previous run.
sqlite3_stmt* Conn::prepared(std::string_view sql) {
  if (auto it = cache_.find(sql); it != cache_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  // Texts built at run time (IN lists of any length) must not grow the cache without end.
  if (cache_.size() >= 512) {
    // Emptying the whole cache requires that no statement is in mid-run. That holds because
    // step_rows finishes one before returning and its callbacks here run no SQL.
    for (auto& [text, cached] : cache_) sqlite3_finalize(cached);
    cache_.clear();
  }
  sqlite3_stmt* stmt = nullptr;
  // Compiles just the first statement of the text and ignores what follows; several at once need
  // exec_script.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(rc, "prepare");
  cache_.emplace(std::string(sql), stmt);
  return stmt;
}

// SQLite numbers parameters from 1. One value too many is an error, while missing ones stay NULL.
void Conn::bind(sqlite3_stmt* stmt, const Param* first, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    int idx = static_cast<int>(i + 1);
    const Value& v = first[i].value;
    int rc = SQLITE_OK;
    // Text is bound with SQLITE_TRANSIENT, so SQLite copies it and the cached statement does not
    // point into the caller's parameters. The explicit size keeps embedded zero bytes.
    if (auto n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(stmt, idx, *n);
    else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(stmt, idx, *d);
    else if (auto s = std::get_if<std::string>(&v))
      rc = sqlite3_bind_text(stmt, idx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else rc = sqlite3_bind_null(stmt, idx);
    if (rc != SQLITE_OK) fail(rc, "bind");
  }
}

template <class F>
void Conn::step_rows(sqlite3_stmt* stmt, F&& on_row) {
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // Resetting before the throw keeps the failed statement from staying open with its locks.
      sqlite3_reset(stmt);
      fail(rc, "step");
    }
    int n = sqlite3_column_count(stmt);
    std::vector<Value> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          values.emplace_back(std::int64_t{sqlite3_column_int64(stmt, i)});
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(stmt, i));
          break;
        case SQLITE_NULL:
          values.emplace_back(Null{});
          break;
        // Text and blobs both land here. The text call comes before the byte count because it may
        // convert the value and change its length.
        default: {
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          values.emplace_back(std::string(p ? p : "", sqlite3_column_bytes(stmt, i)));
        }
      }
    }
    on_row(Row(std::move(values)));
  }
  sqlite3_reset(stmt);
}

// The count is that of the latest INSERT, UPDATE or DELETE on the connection, so the result means
// nothing after statements such as BEGIN.
int Conn::exec(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = prepared(sql);
  bind(stmt, params.begin(), params.size());
  step_rows(stmt, [](Row&&) {});
  return sqlite3_changes(db_);
}

// The statement has finished before this returns, so callers may run other SQL on the same
// connection while looping over the rows.
std::vector<Row> Conn::all(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = prepared(sql);
  bind(stmt, params.begin(), params.size());
  std::vector<Row> rows;
  step_rows(stmt, [&](Row&& r) { rows.push_back(std::move(r)); });
  return rows;
}

std::vector<Row> Conn::all_v(std::string_view sql, const std::vector<Param>& params) {
  auto stmt = prepared(sql);
  bind(stmt, params.data(), params.size());
  std::vector<Row> rows;
  step_rows(stmt, [&](Row&& r) { rows.push_back(std::move(r)); });
  return rows;
}

// Fetches the full result and keeps its first row, so a query that may match many rows should
// carry LIMIT 1.
std::optional<Row> Conn::one(std::string_view sql, std::initializer_list<Param> params) {
  auto rows = all(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::int64_t Conn::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// Stops at the first statement that fails; earlier ones stay in effect unless a surrounding
// transaction is rolled back.
void Conn::exec_script(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw BusyError(msg);
    if (primary == SQLITE_CONSTRAINT) throw ConstraintError(msg);
    if (primary == SQLITE_FULL) throw DiskFullError(msg + " (" + describe_file_problem(file_, ENOSPC) + ")");
    throw Error(msg);
  }
}

// A moved-from lease holds no connection and returns nothing. The Database must outlive its
// leases.
Lease::~Lease() {
  if (conn_) owner_->give_back(std::move(conn_));
}

Database::Database(std::filesystem::path file) : file_(std::move(file)) {
  // Connections are never shared between threads at once (the pool lends each to one), so
  // SQLite's own locks and its global allocation counter only cost contention.
  static std::once_flag configured;
  // These settings are process-wide and SQLite accepts them only before it is initialised, so they
  // must precede the first connection.
  std::call_once(configured, [] {
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

Lease Database::lease() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      // The connection returned last goes out first, with its prepared statements still cached.
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
  }
  // Opened outside the mutex, since opening can wait on a locked file and would hold up the other
  // threads. The pool sets no upper limit.
  return Lease(*this, std::make_unique<Conn>(file_));
}

// The connection goes back as it is: a transaction left open would pass to the next borrower.
void Database::give_back(std::unique_ptr<Conn> conn) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(conn));
}

// Takes the write lock at once, so a BusyError comes here and not halfway through the work. SQLite
// does not nest BEGIN, so one Transaction per connection at a time.
Transaction::Transaction(Conn& conn) : conn_(conn) { conn_.exec("BEGIN IMMEDIATE"); }

// Errors are swallowed because this may run while another exception unwinds, and SQLite may
// already have rolled back by itself, which makes ROLLBACK fail.
Transaction::~Transaction() {
  if (!done_) {
    try {
      conn_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  conn_.exec("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  done_ = true;
}

}  // namespace velmora::store
