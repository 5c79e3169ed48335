#include "agent/column_cache.hpp"

#include <atomic>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include <sqlite3.h>

#include "sources/typed.hpp"

namespace velmora::agent {

namespace {

constexpr std::size_t kLimit = std::size_t{768} << 20;  // a few million-row sources' columns

using Key = std::tuple<std::string, std::int64_t, std::int64_t, std::size_t, int>;

struct Cache {
  std::mutex mutex;
  std::list<std::pair<Key, std::shared_ptr<const CachedColumn>>> lru;  // most recent first
  std::map<Key, decltype(lru)::iterator> index;
  std::size_t bytes = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::atomic<std::uint64_t> g_reads{0};

// SQL's trim() with no characters named takes spaces only.
std::string trim_spaces(const std::string& s) {
  auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// One read-only connection, closed however the read ends.
struct Reader {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  ~Reader() {
    sqlite3_finalize(stmt);
    if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  bool prepare(const std::string& sql) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    return sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
  }
};

// Read through a connection of its own, stepping the rows straight into the arrays, in a
// snapshot where the source is still at `version`: the same rows as the turn's snapshot,
// since every change to a source's rows moves its version in the same transaction. Null when
// the source has moved on meanwhile (the caller's SQL then answers from its own snapshot).
std::shared_ptr<CachedColumn> read(const std::string& file, std::int64_t source, std::int64_t version, std::size_t position,
                                   CellKind kind) {
  Reader r;
  if (sqlite3_open_v2(file.c_str(), &r.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(r.db, 5000);
  sqlite3_exec(r.db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
  if (sqlite3_exec(r.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
  if (!r.prepare("SELECT version FROM typed_sources WHERE id = ?")) return nullptr;
  sqlite3_bind_int64(r.stmt, 1, source);
  if (sqlite3_step(r.stmt) != SQLITE_ROW || sqlite3_column_int64(r.stmt, 0) != version) return nullptr;
  auto names = sources::typed_names(position);
  const std::string& column = kind == CellKind::text ? names.text : kind == CellKind::number ? names.number : names.day;
  if (!r.prepare("SELECT " + column + " FROM " + sources::typed_table(source) + " ORDER BY rowid")) return nullptr;
  auto out = std::make_shared<CachedColumn>();
  std::unordered_map<std::string, std::uint32_t> codes;
  int rc;
  while ((rc = sqlite3_step(r.stmt)) == SQLITE_ROW) {
    int type = sqlite3_column_type(r.stmt, 0);
    if (kind == CellKind::number) {
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) out->numbers.push_back(sqlite3_column_double(r.stmt, 0));
      else if (type == SQLITE_NULL) out->numbers.push_back(std::nan(""));
      else out->usable = false;
      continue;
    }
    if (type != SQLITE_TEXT) {
      if (type != SQLITE_NULL) out->usable = false;
      out->codes.push_back(0);
      continue;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(r.stmt, 0));
    std::string cell(text, static_cast<std::size_t>(sqlite3_column_bytes(r.stmt, 0)));
    if (kind == CellKind::text) cell = trim_spaces(cell);
    auto [it, fresh] = codes.try_emplace(std::move(cell), static_cast<std::uint32_t>(out->values.size() + 1));
    if (fresh) out->values.push_back(it->first);
    out->codes.push_back(it->second);
  }
  if (rc != SQLITE_DONE) return nullptr;
  ++g_reads;
  return out;
}

}  // namespace

std::size_t CachedColumn::bytes() const {
  std::size_t n = codes.size() * sizeof(std::uint32_t) + numbers.size() * sizeof(double);
  for (const auto& v : values) n += v.size() + sizeof(std::string);
  return n + sizeof(CachedColumn);
}

std::shared_ptr<const CachedColumn> cached_column(const std::string& file, std::int64_t source, std::int64_t version,
                                                  std::size_t position, CellKind kind) {
  Key key{file, source, version, position, static_cast<int>(kind)};
  auto& c = cache();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (auto it = c.index.find(key); it != c.index.end()) {
      c.lru.splice(c.lru.begin(), c.lru, it->second);
      return it->second->second;
    }
  }
  // Read outside the lock: another turn may read the same column meanwhile, and the second
  // copy is simply dropped.
  std::shared_ptr<const CachedColumn> column = read(file, source, version, position, kind);
  if (!column) return nullptr;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (auto it = c.index.find(key); it != c.index.end()) return it->second->second;
  c.lru.emplace_front(key, column);
  c.index[key] = c.lru.begin();
  c.bytes += column->bytes();
  auto drop = [&](decltype(c.lru)::iterator it) {
    c.bytes -= it->second->bytes();
    c.index.erase(it->first);
    return c.lru.erase(it);
  };
  // Older versions of the same source are never asked for again.
  for (auto it = std::next(c.lru.begin()); it != c.lru.end();) {
    const Key& k = it->first;
    it = std::get<0>(k) == file && std::get<1>(k) == source && std::get<2>(k) != version ? drop(it) : std::next(it);
  }
  while (c.bytes > kLimit && c.lru.size() > 1) drop(std::prev(c.lru.end()));
  return column;
}

std::uint64_t column_cache_reads() { return g_reads.load(); }

}  // namespace velmora::agent
