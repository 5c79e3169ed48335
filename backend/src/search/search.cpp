#include "search/search.hpp"

#include <algorithm>

#include "search/query.hpp"
#include "search/rank.hpp"

namespace velmora::search {

namespace {

constexpr int kSnippetTokens = 16;
constexpr long long kRankWindow = 1000;
constexpr long long kCountedRows = 2000;

// The caller's scopes, worked out in the query so a lost membership counts at once.
constexpr const char* kOwners =
    "SELECT 'user:' || ? UNION ALL"
    " SELECT 'org:' || organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?"
    " AND organisation_id <> '' UNION ALL"
    " SELECT 'dataset:' || COALESCE(json_extract(data, '$.datasetId'), json_extract(data, '$.dataset_id'), '')"
    " FROM documents WHERE collection = 'llm_user_settings' AND user_id = ?";

json pieces_json(const std::string& snippet) {
  json out = json::array();
  for (const auto& p : snippet_pieces(snippet)) out.push_back({{"text", p.text}, {"mark", p.mark}});
  return out;
}

// Where the message stands in the conversation as the client lists it: each exchange gives its
// question and its answer, each only when it has text.
long long message_index(store::Conn& conn, const std::string& conversation_id, long long exchange_id, bool answer) {
  auto before =
      conn.one("SELECT COALESCE(SUM((query <> '') + (answer <> '')), 0) FROM chat_exchanges WHERE conversation_id = ? AND id < ?",
               {conversation_id, exchange_id});
  long long index = before ? before->integer(0) : 0;
  if (answer) {
    auto own = conn.one("SELECT query <> '' FROM chat_exchanges WHERE id = ?", {exchange_id});
    if (own) index += own->integer(0);
  }
  return index;
}

json open_json(store::Conn& conn, const std::string& kind, const std::string& ref, long long sub, const std::string& part) {
  if (kind == "conversation") return {{"conversationId", ref}};
  if (kind == "message")
    return {{"conversationId", ref},
            {"messageId", std::to_string(sub)},
            {"role", part == "a" ? "assistant" : "user"},
            {"messageIndex", message_index(conn, ref, sub, part == "a")}};
  if (kind == "report") return {{"reportId", ref}};
  if (kind == "insight") return {{"insightId", ref}};
  // The knowledge screen opens a document under its knowledge base.
  auto base = conn.one("SELECT dataset_id FROM knowledge_documents WHERE id = ?", {ref});
  return {{"documentId", ref}, {"datasetId", base ? base->text(0) : ""}};
}

std::string title_of(store::Conn& conn, const std::string& kind, const std::string& ref, const std::string& stored) {
  if (kind != "message") return stored;
  auto row = conn.one("SELECT name FROM chat_conversations WHERE id = ?", {ref});
  return row ? row->text(0) : stored;
}

// How many rows hold each phrase, for the ranking: counted up to kCountedRows, which costs
// little; beyond that worked out from how densely the phrase fills the oldest rows, which is
// close enough for a phrase that common (it weighs little, and nothing once in half the rows).
// A phrase alone weighs the same in every row, so its count only scales the scores: when the
// window's floor is known, the newest rows' density gives it without walking the phrase again.
std::vector<long long> phrase_rows(store::Conn& conn, const std::vector<Phrase>& phrases, long long floor) {
  std::vector<long long> out;
  // Apart, each is one step down the primary key; together they would scan the table.
  auto ids = conn.one("SELECT COALESCE((SELECT MIN(id) FROM search_docs), 0), COALESCE((SELECT MAX(id) FROM search_docs), 0)");
  long long first = ids ? ids->integer(0) : 0, last = ids ? ids->integer(1) : 0;
  if (phrases.size() == 1 && floor > 0) return {kRankWindow * (last - first + 1) / std::max(1LL, last - floor + 1)};
  for (const auto& phrase : phrases) {
    auto row = conn.one(
        "SELECT COUNT(*), COALESCE(MAX(rowid), 0) FROM (SELECT rowid FROM search_text WHERE search_text MATCH ?"
        " ORDER BY rowid LIMIT ?)",
        {phrase_expression(phrase), kCountedRows});
    long long rows = row ? row->integer(0) : 0;
    if (rows >= kCountedRows) rows = rows * (last - first + 1) / std::max(1LL, row->integer(1) - first + 1);
    out.push_back(rows);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& known_kinds() {
  static const std::vector<std::string> kinds = {"conversation", "message", "report", "insight", "document"};
  return kinds;
}

json find(store::Conn& conn, const std::string& user_id, const Query& q) {
  json hits = json::array();
  auto phrases = match_phrases(q.text);
  std::string match = match_expression(q.text);
  if (match.empty() || user_id.empty()) return hits;

  std::vector<std::string> owners;
  for (const auto& r : conn.all(kOwners, {user_id, user_id, user_id})) owners.push_back(r.text(0));

  // Ranking reads every candidate's sizes, and a word in most records would rank tens of
  // thousands; so the candidates are the newest kRankWindow rows holding the words (all of
  // them for any word rare enough to look for). When that window holds too few of the
  // caller's own rows (others wrote most of the matches), everything is ranked after all.
  auto floor = conn.one("SELECT rowid FROM search_text WHERE search_text MATCH ? ORDER BY rowid DESC LIMIT 1 OFFSET ?",
                        {match, kRankWindow - 1});
  long long from = floor ? floor->integer(0) : 0;

  // Ranked in the CTE; the snippets, which cost far more than a rank, are made in the same
  // statement for the hits kept only, so the words are looked up once rather than per hit.
  std::string sql =
      "WITH top AS MATERIALIZED (SELECT d.id AS id, d.kind AS kind, d.ref AS ref, d.sub AS sub, d.part AS part,"
      " d.title AS title, " +
      std::string(kRankFunction) + "(search_text, 4.0, 1.0";
  std::vector<store::Param> params;
  for (long long rows : phrase_rows(conn, phrases, from)) {
    sql += ", ?";
    params.emplace_back(rows);
  }
  sql +=
      ") AS score FROM search_text JOIN search_docs d ON d.id = search_text.rowid"
      " WHERE search_text MATCH ? AND search_text.rowid >= ? AND d.owner IN (";
  params.emplace_back(match);
  std::size_t from_at = params.size();
  params.emplace_back(from);
  for (std::size_t i = 0; i < owners.size(); ++i) {
    sql += i ? ", ?" : "?";
    params.emplace_back(owners[i]);
  }
  sql += ")";
  if (!q.kinds.empty()) {
    sql += " AND d.kind IN (";
    for (std::size_t i = 0; i < q.kinds.size(); ++i) {
      sql += i ? ", ?" : "?";
      params.emplace_back(q.kinds[i]);
    }
    sql += ")";
  }
  std::string snippet_args = ", char(2), char(3), '…', " + std::to_string(kSnippetTokens) + ")";
  sql +=
      " ORDER BY score LIMIT ?) SELECT top.id, top.kind, top.ref, top.sub, top.part, top.title, top.score,"
      " snippet(search_text, 0" +
      snippet_args + ", snippet(search_text, 1" + snippet_args +
      " FROM search_text CROSS JOIN top ON top.id = search_text.rowid"
      " WHERE search_text MATCH ? AND search_text.rowid >= ? ORDER BY top.score";
  params.emplace_back(q.limit);
  params.emplace_back(match);
  params.emplace_back(from);
  auto rows = conn.all_v(sql, params);
  if (from > 0 && rows.size() < static_cast<std::size_t>(q.limit)) {
    params[from_at] = params.back() = store::Param(0);
    rows = conn.all_v(sql, params);
  }

  for (const auto& r : rows) {
    std::string kind = r.text(1), ref = r.text(2), part = r.text(4);
    std::string title = r.text(7), body = r.text(8);
    bool in_body = body.find(kMarkOpen) != std::string::npos || title.find(kMarkOpen) == std::string::npos;
    hits.push_back({{"kind", kind},
                    {"id", ref},
                    {"title", title_of(conn, kind, ref, r.text(5))},
                    {"snippet", pieces_json(in_body ? body : title)},
                    {"score", -r.real(6)},  // higher is better
                    {"open", open_json(conn, kind, ref, r.integer(3), part)}});
  }
  return hits;
}

}  // namespace velmora::search
