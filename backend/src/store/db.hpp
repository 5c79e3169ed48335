#pragma once
// The SQLite layer: a pool of connections over one database file, prepared statements only,
// and a few typed errors so callers never see SQLite result codes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::store {

/// Base of every database failure.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
/// A UNIQUE, CHECK, NOT NULL or foreign-key rule refused the write.
class ConstraintError : public Error {
 public:
  using Error::Error;
};
/// The database stayed locked for longer than the busy timeout.
class BusyError : public Error {
 public:
  using Error::Error;
};

/// The disk (or the database's size limit) had no room for the write.
class DiskFullError : public Error {
 public:
  using Error::Error;
};

/// Why a file in the data directory cannot be opened or written, in words that name the path
/// and the cause (missing directory, permissions, read-only file system, full disk).
std::string describe_file_problem(const std::filesystem::path& file, int error_number);

using Null = std::monostate;
using Value = std::variant<Null, std::int64_t, double, std::string>;

/// One result row, copied out of SQLite so it outlives the statement.
class Row {
 public:
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
  bool null(int i) const { return std::holds_alternative<Null>(values_.at(i)); }
  std::string text(int i) const;
  std::int64_t integer(int i) const;
  double real(int i) const;
  std::optional<std::string> opt_text(int i) const;
  std::size_t size() const { return values_.size(); }
  const Value& value(int i) const { return values_.at(i); }

 private:
  std::vector<Value> values_;
};

/// What a parameter may be bound to. std::nullopt and empty optionals bind NULL.
struct Param {
  Value value;
  Param(std::nullopt_t) {}
  Param(std::nullptr_t) {}
  Param(int v) : value(std::int64_t{v}) {}
  Param(long v) : value(std::int64_t{v}) {}
  Param(long long v) : value(std::int64_t{v}) {}
  Param(unsigned v) : value(std::int64_t{v}) {}
  Param(bool v) : value(std::int64_t{v ? 1 : 0}) {}
  Param(double v) : value(v) {}
  Param(const char* v) : value(std::string(v)) {}
  Param(std::string_view v) : value(std::string(v)) {}
  Param(const std::string& v) : value(v) {}
  Param(std::string&& v) : value(std::move(v)) {}
  template <class T>
  Param(const std::optional<T>& v) {
    if (v) value = Param(*v).value;
  }
};

/// One open connection. Statements are prepared once per connection and cached by their text.
class Conn {
 public:
  explicit Conn(const std::filesystem::path& file);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  /// Runs a statement; returns the number of rows it changed.
  int exec(std::string_view sql, std::initializer_list<Param> params = {});
  std::vector<Row> all(std::string_view sql, std::initializer_list<Param> params = {});
  std::optional<Row> one(std::string_view sql, std::initializer_list<Param> params = {});
  /// Same as all(), for parameter lists built at run time (queries with IN (...) and such).
  std::vector<Row> all_v(std::string_view sql, const std::vector<Param>& params);
  std::int64_t last_insert_rowid() const;
  /// For schema scripts only (migrations): several statements, no parameters.
  void exec_script(const std::string& sql);

 private:
  sqlite3_stmt* prepared(std::string_view sql);
  void bind(sqlite3_stmt* stmt, const Param* first, std::size_t count);
  [[noreturn]] void fail(int rc, std::string_view what) const;
  template <class F>
  void step_rows(sqlite3_stmt* stmt, F&& on_row);

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

class Database;

/// A connection on loan from the pool; goes back when the lease ends.
class Lease {
 public:
  Lease(Database& owner, std::unique_ptr<Conn> conn) : owner_(&owner), conn_(std::move(conn)) {}
  Lease(Lease&&) = default;
  ~Lease();
  Conn* operator->() { return conn_.get(); }
  Conn& operator*() { return *conn_; }

 private:
  Database* owner_;
  std::unique_ptr<Conn> conn_;
};

/// The database file: WAL mode and a busy timeout, so the admin command can write while the
/// server runs.
class Database {
 public:
  explicit Database(std::filesystem::path file);
  Lease lease();
  const std::filesystem::path& file() const { return file_; }

 private:
  friend class Lease;
  void give_back(std::unique_ptr<Conn> conn);
  std::filesystem::path file_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Conn>> idle_;
};

/// BEGIN IMMEDIATE ... COMMIT; rolls back when left without commit().
class Transaction {
 public:
  explicit Transaction(Conn& conn);
  ~Transaction();
  void commit();

 private:
  Conn& conn_;
  bool done_ = false;
};

}  // namespace velmora::store
