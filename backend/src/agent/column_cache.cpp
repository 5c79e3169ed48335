#include "agent/column_cache.hpp"

#include <atomic>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "sources/typed.hpp"

namespace velmora::agent {

namespace {

constexpr std::size_t kLimit = std::size_t{768} << 20;  // a few million-row sources' columns
constexpr std::int64_t kPage = 50000;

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

std::shared_ptr<CachedColumn> read(store::Conn& conn, const std::string& schema, std::int64_t source, std::size_t position,
                                   CellKind kind) {
  auto out = std::make_shared<CachedColumn>();
  auto names = sources::typed_names(position);
  const std::string& column = kind == CellKind::text ? names.text : kind == CellKind::number ? names.number : names.day;
  const std::string sql = "SELECT rowid, " + column + " FROM " + schema + "." + sources::typed_table(source) +
                          " WHERE rowid > ? ORDER BY rowid LIMIT ?";
  std::unordered_map<std::string, std::uint32_t> codes;
  std::int64_t after = 0;
  while (true) {
    auto page = conn.all(sql, {static_cast<long long>(after), static_cast<long long>(kPage)});
    for (const auto& r : page) {
      after = r.integer(0);
      const auto& v = r.value(1);
      if (kind == CellKind::number) {
        if (const auto* d = std::get_if<double>(&v)) out->numbers.push_back(*d);
        else if (const auto* i = std::get_if<std::int64_t>(&v)) out->numbers.push_back(static_cast<double>(*i));
        else if (std::holds_alternative<store::Null>(v)) out->numbers.push_back(std::nan(""));
        else out->usable = false;
        continue;
      }
      const auto* t = std::get_if<std::string>(&v);
      if (!t) {
        if (!std::holds_alternative<store::Null>(v)) out->usable = false;
        out->codes.push_back(0);
        continue;
      }
      std::string cell = kind == CellKind::text ? trim_spaces(*t) : *t;
      auto [it, fresh] = codes.try_emplace(std::move(cell), static_cast<std::uint32_t>(out->values.size() + 1));
      if (fresh) out->values.push_back(it->first);
      out->codes.push_back(it->second);
    }
    if (static_cast<std::int64_t>(page.size()) < kPage) break;
  }
  ++g_reads;
  return out;
}

}  // namespace

std::size_t CachedColumn::bytes() const {
  std::size_t n = codes.size() * sizeof(std::uint32_t) + numbers.size() * sizeof(double);
  for (const auto& v : values) n += v.size() + sizeof(std::string);
  return n + sizeof(CachedColumn);
}

std::shared_ptr<const CachedColumn> cached_column(store::Conn& conn, const std::string& schema, const std::string& file,
                                                  std::int64_t source, std::int64_t version, std::size_t position,
                                                  CellKind kind) {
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
  std::shared_ptr<const CachedColumn> column = read(conn, schema, source, position, kind);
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
