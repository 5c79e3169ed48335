#include "agent/column_cache.hpp"

#include <atomic>
#include <cmath>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string_view>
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
std::string_view trim_spaces(std::string_view s) {
  auto a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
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

// Reads columns through a connection of its own, all in one pass over the rows, stepped
// straight into the arrays, in a snapshot where the source is still at `version`: the same rows
// as the turn's snapshot, since every change to a source's rows moves its version in the same
// transaction. Empty when the source has moved on meanwhile (the caller's SQL then answers
// from its own snapshot).
std::vector<std::shared_ptr<CachedColumn>> read(const std::string& file, std::int64_t source, std::int64_t version,
                                                const std::vector<ColumnWanted>& wanted) {
  Reader r;
  if (sqlite3_open_v2(file.c_str(), &r.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return {};
  sqlite3_busy_timeout(r.db, 5000);
  sqlite3_exec(r.db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
  if (sqlite3_exec(r.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return {};
  if (!r.prepare("SELECT version FROM typed_sources WHERE id = ?")) return {};
  sqlite3_bind_int64(r.stmt, 1, source);
  if (sqlite3_step(r.stmt) != SQLITE_ROW || sqlite3_column_int64(r.stmt, 0) != version) return {};
  std::string select;
  for (const auto& w : wanted) {
    auto names = sources::typed_names(w.position);
    select += (select.empty() ? "" : ", ") + (w.kind == CellKind::text     ? names.text
                                              : w.kind == CellKind::number ? names.number
                                                                           : names.day);
  }
  if (!r.prepare("SELECT " + select + " FROM " + sources::typed_table(source) + " ORDER BY rowid")) return {};
  std::vector<std::shared_ptr<CachedColumn>> out;
  // Distinct values are looked up by view, so a value met before costs no copy.
  std::vector<std::unordered_map<std::string_view, std::uint32_t>> codes(wanted.size());
  std::vector<std::deque<std::string>> kept(wanted.size());
  for (std::size_t k = 0; k < wanted.size(); ++k) out.push_back(std::make_shared<CachedColumn>());
  int rc;
  while ((rc = sqlite3_step(r.stmt)) == SQLITE_ROW) {
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      const int at = static_cast<int>(k);
      CachedColumn& c = *out[k];
      int type = sqlite3_column_type(r.stmt, at);
      if (wanted[k].kind == CellKind::number) {
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) c.numbers.push_back(sqlite3_column_double(r.stmt, at));
        else if (type == SQLITE_NULL) c.numbers.push_back(std::nan(""));
        else c.usable = false;
        continue;
      }
      if (type != SQLITE_TEXT) {
        if (type != SQLITE_NULL) c.usable = false;
        c.codes.push_back(0);
        continue;
      }
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(r.stmt, at));
      std::string_view cell(text, static_cast<std::size_t>(sqlite3_column_bytes(r.stmt, at)));
      if (wanted[k].kind == CellKind::text) cell = trim_spaces(cell);
      auto it = codes[k].find(cell);
      if (it == codes[k].end()) {
        c.values.emplace_back(cell);
        it = codes[k].emplace(kept[k].emplace_back(cell), static_cast<std::uint32_t>(c.values.size())).first;
      }
      c.codes.push_back(it->second);
    }
  }
  if (rc != SQLITE_DONE) return {};
  g_reads += wanted.size();
  return out;
}

}  // namespace

std::size_t CachedColumn::bytes() const {
  std::size_t n = codes.size() * sizeof(std::uint32_t) + numbers.size() * sizeof(double);
  for (const auto& v : values) n += v.size() + sizeof(std::string);
  return n + sizeof(CachedColumn);
}

std::shared_ptr<const CachedColumn> cached_column(const std::string& file, std::int64_t source, std::int64_t version,
                                                  std::size_t position, CellKind kind, const std::vector<ColumnWanted>& also) {
  auto key_of = [&](const ColumnWanted& w) { return Key{file, source, version, w.position, static_cast<int>(w.kind)}; };
  const Key key = key_of({position, kind});
  auto& c = cache();
  std::vector<ColumnWanted> wanted = {{position, kind}};
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (auto it = c.index.find(key); it != c.index.end()) {
      c.lru.splice(c.lru.begin(), c.lru, it->second);
      return it->second->second;
    }
    for (const auto& w : also)
      if (!c.index.count(key_of(w)) && key_of(w) != key) wanted.push_back(w);
  }
  // Read outside the lock: another turn may read the same columns meanwhile, and the second
  // copy is simply dropped.
  auto read_now = read(file, source, version, wanted);
  if (read_now.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(c.mutex);
  auto drop = [&](decltype(c.lru)::iterator it) {
    c.bytes -= it->second->bytes();
    c.index.erase(it->first);
    return c.lru.erase(it);
  };
  // Older versions of the same source are never asked for again.
  for (auto it = c.lru.begin(); it != c.lru.end();) {
    const Key& k = it->first;
    it = std::get<0>(k) == file && std::get<1>(k) == source && std::get<2>(k) != version ? drop(it) : std::next(it);
  }
  for (std::size_t k = read_now.size(); k-- > 0;) {  // the one asked for ends up most recent
    Key at = key_of(wanted[k]);
    if (c.index.count(at)) continue;
    c.lru.emplace_front(at, read_now[k]);
    c.index[at] = c.lru.begin();
    c.bytes += read_now[k]->bytes();
  }
  while (c.bytes > kLimit && c.lru.size() > 1) drop(std::prev(c.lru.end()));
  auto it = c.index.find(key);
  return it != c.index.end() ? it->second->second : read_now.front();
}

std::uint64_t column_cache_reads() { return g_reads.load(); }

}  // namespace velmora::agent
