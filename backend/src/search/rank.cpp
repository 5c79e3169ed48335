#include "search/rank.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::search {

namespace {

// FTS5's own bm25 works out how many rows hold each phrase by walking every one of them, on
// every query: 10 ms and more for a word most messages hold. This is the same formula with
// those counts handed in by the caller (a walk bounded to a few thousand rows, see search.cpp);
// when the counts do not fit the phrases, it counts by the walk as bm25 does.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

struct Totals {
  double avgdl = 1;
  std::vector<double> idf;
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<sqlite3_int64*>(user);
  return SQLITE_OK;
}

int totals(const Fts5ExtensionApi* api, Fts5Context* fts, int argc, sqlite3_value** argv, Totals& out) {
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  out.avgdl = rows > 0 ? static_cast<double>(tokens) / static_cast<double>(rows) : 1;
  int phrases = api->xPhraseCount(fts), columns = api->xColumnCount(fts);
  // The counts count only when there is one for every phrase: a quoted term the tokenizer
  // dropped would shift them onto the wrong phrases.
  bool given = argc - columns == phrases;
  for (int i = 0; i < phrases; ++i) {
    sqlite3_int64 hits = given ? sqlite3_value_int64(argv[columns + i]) : -1;
    if (hits < 0) {
      hits = 0;
      rc = api->xQueryPhrase(fts, i, &hits, count_row);
      if (rc != SQLITE_OK) return rc;
    }
    hits = std::min(hits, rows);
    double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    out.idf.push_back(idf <= 0.0 ? 1e-6 : idf);
  }
  return SQLITE_OK;
}

// velmora_rank(search_text, <weight of each column>..., <rows holding each phrase>...): lower
// is better, as with bm25.
void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* data = static_cast<Totals*>(api->xGetAuxdata(fts, 0));
  if (!data) {
    auto fresh = new Totals;
    int rc = totals(api, fts, argc, argv, *fresh);
    if (rc == SQLITE_OK) rc = api->xSetAuxdata(fts, fresh, [](void* p) { delete static_cast<Totals*>(p); });
    else delete fresh;
    if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
    data = fresh;
  }
  int columns = api->xColumnCount(fts), instances = 0;
  std::vector<double> freq(data->idf.size(), 0.0);
  int rc = api->xInstCount(fts, &instances);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK && phrase >= 0 && static_cast<std::size_t>(phrase) < freq.size())
      freq[static_cast<std::size_t>(phrase)] += column < std::min(argc, columns) ? sqlite3_value_double(argv[column]) : 1.0;
  }
  int length = 0;
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &length);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  double score = 0, norm = kK1 * (1 - kB + kB * static_cast<double>(length) / data->avgdl);
  for (std::size_t i = 0; i < freq.size(); ++i) score += data->idf[i] * (freq[i] * (kK1 + 1.0)) / (freq[i] + norm);
  sqlite3_result_double(ctx, -score);
}

int register_rank(sqlite3* db, char**, const sqlite3_api_routines*) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  // A connection without it still opens; a search on it then fails with "no such function".
  if (api && api->iVersion >= 2) api->xCreateFunction(api, kRankFunction, nullptr, rank, nullptr);
  return SQLITE_OK;
}

}  // namespace

// Every connection the process opens gets the function, the pool's and the admin command's alike.
const bool rank_registered =
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(reinterpret_cast<void*>(register_rank))) == SQLITE_OK;

}  // namespace velmora::search
