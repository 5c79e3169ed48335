/*
 * Stores chat conversations and their exchanges in two SQL tables and turns them into the JSON
 * that clients read. A turn enters through record_exchange, which writes the conversation, the
 * exchange and the client message id and updates the search index before one commit. Reads go
 * through own_conversation or list_conversations, then exchanges_json. That last one filters by
 * conversation id alone, so ownership has to be settled before it is called.
 */
#include "api/chat_store.hpp"

#include "api/chat_client_ids.hpp"
#include "http/json.hpp"
#include "search/index.hpp"
#include "store/migrations.hpp"

// The sources, usage and rich_response columns hold JSON as text; usage and rich_response may be
// NULL. The growing exchange id is the order of the conversation: reading sorts by it and
// replacing the latest answer looks for the highest one.
VELMORA_MIGRATION("chat", 1, R"sql(
CREATE TABLE chat_conversations (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  organisation_id TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'chat',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX chat_conversations_user ON chat_conversations(user_id, updated_at);
CREATE TABLE chat_exchanges (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  conversation_id TEXT NOT NULL REFERENCES chat_conversations(id) ON DELETE CASCADE,
  query TEXT NOT NULL,
  answer TEXT NOT NULL,
  sources TEXT NOT NULL DEFAULT '[]',
  usage TEXT,
  rich_response TEXT,
  mode TEXT NOT NULL DEFAULT 'chat',
  created_at TEXT NOT NULL
);
CREATE INDEX chat_exchanges_conversation ON chat_exchanges(conversation_id, id);
)sql");

namespace velmora::api::chat {

namespace {

// from_row reads these columns by position, so a column added or moved here needs the same change
// there.
constexpr const char* kColumns =
    "SELECT id, user_id, organisation_id, name, source, created_at, updated_at FROM chat_conversations";

Conversation from_row(const store::Row& r) {
  return {r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6)};
}

// NULL and text that does not parse both come back as JSON null, so one damaged value does not
// fail the whole list.
json parsed_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  json v = http::parse_limited(*text);
  return v.is_discarded() ? json(nullptr) : v;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<Conversation> own_conversation(store::Conn& conn, const std::string& user_id, const std::string& id) {
  auto row = conn.one(std::string(kColumns) + " WHERE id = ? AND user_id = ?", {id, user_id});
  if (!row) return std::nullopt;
  return from_row(*row);
}

// Only id, user_id, organisation_id, name and source are taken from `c`, and the last three only
// when it is new; its own times are ignored. One `now` stamps both tables, so the conversation's
// updated_at equals the created_at of the exchange just stored.
bool record_exchange(store::Conn& conn, Conversation c, bool is_new, const Exchange& e, bool replace_latest) {
  std::string now = http::iso_time();
  store::Transaction tx(conn);
  // Writers are serialised (the transaction is immediate), so of two sends of one queued
  // message that finish together exactly one is stored.
  if (!e.client_message_id.empty() && client_message_known(conn, c.user_id, e.client_message_id)) return false;
  if (is_new) {
    conn.exec(
        "INSERT INTO chat_conversations (id, user_id, organisation_id, name, source, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        {c.id, c.user_id, c.organisation_id, c.name, c.source, now, now});
  } else {
    conn.exec("UPDATE chat_conversations SET updated_at = ? WHERE id = ? AND user_id = ?", {now, c.id, c.user_id});
    if (replace_latest) {
      // The inner query picks the newest exchange whatever it asked, and the outer condition then
      // compares its question. With stored questions A, B and a new A, B is the newest, so nothing
      // is deleted and A is appended. Moving the comparison inside would remove the older A from
      // the middle of the history.
      conn.exec(
          "DELETE FROM chat_exchanges WHERE id = (SELECT id FROM chat_exchanges WHERE conversation_id = ?"
          " ORDER BY id DESC LIMIT 1) AND query = ?",
          {c.id, e.query});
    }
  }
  // A null usage or rich_response is stored as SQL NULL, not as the text "null".
  conn.exec(
      "INSERT INTO chat_exchanges (conversation_id, query, answer, sources, usage, rich_response, mode, created_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {c.id, e.query, e.answer, e.sources.dump(), e.usage.is_null() ? std::optional<std::string>() : e.usage.dump(),
       e.rich_response.is_null() ? std::optional<std::string>() : e.rich_response.dump(), e.mode, now});
  // last_insert_rowid still refers to the exchange inserted just above; another insert placed
  // between the two would link the client id to the wrong row.
  if (!e.client_message_id.empty()) remember_client_message(conn, c.user_id, e.client_message_id, c.id, conn.last_insert_rowid());
  search::sync_conversation(conn, c.id);
  tx.commit();
  return true;
}

std::vector<Conversation> list_conversations(store::Conn& conn, const std::string& user_id, const ListFilter& f) {
  std::string sql = std::string(kColumns) + " WHERE user_id = ?";
  std::vector<store::Param> params{user_id};
  // Each source adds one placeholder and one parameter, so values are bound and not pasted into
  // the SQL. Two sources give "IN (?, ?)" with the parameters user, first, second, limit; the
  // order of both lists must stay the same.
  if (!f.sources.empty()) {
    sql += " AND source IN (";
    for (std::size_t i = 0; i < f.sources.size(); ++i) {
      sql += i ? ", ?" : "?";
      params.emplace_back(f.sources[i]);
    }
    sql += ")";
  }
  // rowid settles ties between conversations updated in the same millisecond. The limit applies
  // after sorting, so oldest-first with a limit of 10 returns the ten oldest.
  sql += f.newest_first ? " ORDER BY updated_at DESC, rowid DESC" : " ORDER BY updated_at ASC, rowid ASC";
  sql += " LIMIT ?";
  params.emplace_back(f.limit);
  std::vector<Conversation> out;
  for (const auto& r : conn.all_v(sql, params)) out.push_back(from_row(r));
  return out;
}

json exchanges_json(store::Conn& conn, const std::string& conversation_id) {
  json list = json::array();
  for (const auto& r : conn.all("SELECT id, query, answer, sources, usage, rich_response, mode, created_at FROM chat_exchanges"
                                " WHERE conversation_id = ? ORDER BY id",
                                {conversation_id})) {
    // Anything but an array becomes an empty array, so a client can loop over sources without
    // checking.
    json sources = parsed_or_null(r.opt_text(3));
    list.push_back({{"id", std::to_string(r.integer(0))},
                    {"conversation_id", conversation_id},
                    {"query", r.text(1)},
                    {"answer", r.text(2)},
                    {"sources", sources.is_array() ? sources : json::array()},
                    {"usage", parsed_or_null(r.opt_text(4))},
                    {"richResponse", parsed_or_null(r.opt_text(5))},
                    {"mode", r.text(6)},
                    {"created_at", r.text(7)}});
  }
  return list;
}

bool delete_conversation(store::Conn& conn, const std::string& user_id, const std::string& id) {
  store::Transaction tx(conn);
  // Exchanges go explicitly, so no connection setting decides whether they stay behind.
  int n = conn.exec("DELETE FROM chat_conversations WHERE id = ? AND user_id = ?", {id, user_id});
  // The statements from here on have no user condition. The count from the first delete is what
  // proves the conversation was the caller's, so they must stay behind it.
  if (n > 0) conn.exec("DELETE FROM chat_exchanges WHERE conversation_id = ?", {id});
  if (n > 0) conn.exec("DELETE FROM chat_client_messages WHERE conversation_id = ?", {id});
  if (n > 0) search::sync_conversation(conn, id);
  tx.commit();
  return n > 0;
}

// Renaming also moves updated_at, which brings the conversation to the top of a newest-first list.
// False means it is missing or belongs to another user.
bool rename_conversation(store::Conn& conn, const std::string& user_id, const std::string& id, const std::string& name) {
  int n = conn.exec("UPDATE chat_conversations SET name = ?, updated_at = ? WHERE id = ? AND user_id = ?",
                    {name, http::iso_time(), id, user_id});
  if (n > 0) search::sync_conversation(conn, id);
  return n > 0;
}

json conversation_json(const Conversation& c) {
  return {{"id", c.id},
          {"name", c.name},
          {"source", c.source},
          {"created_at", c.created_at},
          {"updated_at", c.updated_at},
          {"createdAt", c.created_at},
          {"updatedAt", c.updated_at}};
}

json conversation_document(const Conversation& c, const Config& config) {
  return {{"$id", c.id},
          {"$collectionId", "ai_conversations"},
          {"$databaseId", config.database_id},
          {"$createdAt", c.created_at},
          {"$updatedAt", c.updated_at},
          {"$permissions", json::array({"read(\"user:" + c.user_id + "\")"})},
          {"userId", c.user_id},
          {"organisationId", c.organisation_id},
          {"name", c.name},
          {"source", c.source},
          {"createdAt", c.created_at},
          {"updatedAt", c.updated_at}};
}

std::vector<std::string> source_filter(const std::string& text) {
  std::string t = trim(text);
  if (t.empty() || t == "all" || t == "*") return {};
  std::vector<std::string> out;
  std::size_t start = 0;
  // For "a, b ,," the pieces are "a", "b" and two empty ones, which are dropped. After a trailing
  // comma `start` equals the size, where substr still yields an empty string. Text made of commas
  // alone gives an empty list, which list_conversations treats as every source.
  while (start <= t.size()) {
    auto comma = t.find(',', start);
    std::string piece = trim(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string conversation_name(const std::string& question) {
  // A question that begins with a line break has an empty first line and so gets the untitled
  // name, even if text follows.
  std::string line = trim(question.substr(0, question.find('\n')));
  if (line.empty()) return "Untitled conversation";
  if (line.size() <= 60) return line;
  std::size_t cut = line.rfind(' ', 60);
  // Lengths are in bytes. A last space at 52 cuts there; if the only space is at 12, the name
  // would be too short, so the cut is made at 60. The line is longer than 60 bytes here, so
  // line[cut] exists.
  if (cut == std::string::npos || cut < 30) cut = 60;
  // Never cut inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return trim(line.substr(0, cut)) + "…";
}

// The fallback applies only when the key has no row; a stored empty value is returned as it is.
std::string chat_setting(store::Conn& conn, const std::string& key, const std::string& fallback) {
  auto row = conn.one("SELECT value FROM backend_settings WHERE key = ?", {key});
  return row ? row->text(0) : fallback;
}

void set_chat_setting(store::Conn& conn, const std::string& key, const std::string& value) {
  conn.exec("INSERT INTO backend_settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            {key, value});
}

}  // namespace velmora::api::chat
