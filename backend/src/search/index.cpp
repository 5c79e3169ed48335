#include "search/index.hpp"

#include "store/migrations.hpp"

namespace velmora::search {

namespace {

// The snippet marks (see query.cpp) must never come from the data itself.
std::string clean(const std::string& expr) { return "replace(replace(" + expr + ", char(2), ' '), char(3), ' ')"; }

constexpr const char* kInsert = "INSERT INTO search_docs (kind, ref, sub, part, owner, title, body) ";

// Each function gives the INSERT ... SELECT of one kind's rows; `where` narrows it to one record
// (with its parameters) or is "1" for the rebuild.
std::string conversation_rows(const std::string& where) {
  return std::string(kInsert) + "SELECT 'conversation', c.id, 0, '', 'user:' || c.user_id, " + clean("c.name") +
         ", '' FROM chat_conversations c WHERE " + where;
}

std::string message_rows(const std::string& where) {
  auto part = [&](const char* name, const char* column) {
    return std::string("SELECT 'message', x.conversation_id, x.id, '") + name + "', 'user:' || c.user_id, '', " +
           clean(std::string("x.") + column) + " FROM chat_exchanges x JOIN chat_conversations c ON c.id = x.conversation_id" +
           " WHERE x." + column + " <> '' AND " + where;
  };
  return std::string(kInsert) + part("q", "query") + " UNION ALL " + part("a", "answer");
}

// Every text value of the report object but its component types.
std::string report_rows(const std::string& where) {
  return std::string(kInsert) + "SELECT 'report', r.id, 0, '', 'org:' || r.organisation_id, " + clean("r.title") + ", " +
         clean(
             "CASE WHEN json_valid(r.report_json) THEN COALESCE((SELECT group_concat(t.value, ' ') FROM json_tree(r.report_json) "
             "t"
             " WHERE t.type = 'text' AND COALESCE(t.key, '') <> 'type'), '') ELSE r.report_json END") +
         " FROM reports r WHERE " + where;
}

std::string insight_rows(const std::string& where) {
  return std::string(kInsert) + "SELECT 'insight', i.id, 0, '', 'org:' || i.organisation_id, " + clean("i.title") + ", " +
         clean("i.description || ' ' || i.recommended_actions || ' ' || i.source_label") + " FROM insights i WHERE " + where;
}

// A document's passages in order, read once per document; `passages` narrows the passage scan.
std::string document_rows(const std::string& where, const std::string& passages) {
  return std::string(kInsert) + "SELECT 'document', k.id, 0, '', 'dataset:' || k.dataset_id, " + clean("k.name") + ", " +
         clean("COALESCE(p.text, '')") +
         " FROM knowledge_documents k LEFT JOIN (SELECT document_id, group_concat(body, char(10)) AS text FROM"
         " (SELECT document_id, body FROM knowledge_passages WHERE " +
         passages + " ORDER BY document_id, CAST(ordinal AS INTEGER)) GROUP BY document_id) p ON p.document_id = k.id WHERE " +
         where;
}

std::string everything() {
  return conversation_rows("1") + ";\n" + message_rows("1") + ";\n" + report_rows("1") + ";\n" + insight_rows("1") + ";\n" +
         document_rows("1", "1") + ";\n";
}

// External content: the words live in search_docs, the FTS table only indexes them. Rows are
// only ever inserted and deleted (a change is a delete and an insert).
const std::string kSchema = R"sql(
CREATE TABLE search_docs (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  ref TEXT NOT NULL,
  sub INTEGER NOT NULL DEFAULT 0,
  part TEXT NOT NULL DEFAULT '',
  owner TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL
);
CREATE INDEX search_docs_record ON search_docs(kind, ref, sub);
CREATE VIRTUAL TABLE search_text USING fts5(
  title, body, content = 'search_docs', content_rowid = 'id',
  tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3 4'
);
CREATE TRIGGER search_docs_insert AFTER INSERT ON search_docs BEGIN
  INSERT INTO search_text (rowid, title, body) VALUES (new.id, new.title, new.body);
END;
CREATE TRIGGER search_docs_delete AFTER DELETE ON search_docs BEGIN
  INSERT INTO search_text (search_text, rowid, title, body) VALUES ('delete', old.id, old.title, old.body);
END;
CREATE TRIGGER search_docs_update AFTER UPDATE ON search_docs BEGIN
  INSERT INTO search_text (search_text, rowid, title, body) VALUES ('delete', old.id, old.title, old.body);
  INSERT INTO search_text (rowid, title, body) VALUES (new.id, new.title, new.body);
END;
)sql";

// Runs a sync as one unit, nested in the caller's transaction when there is one.
template <typename F>
void atomically(store::Conn& conn, F&& body) {
  conn.exec("SAVEPOINT search_sync");
  try {
    body();
    conn.exec("RELEASE search_sync");
  } catch (...) {
    conn.exec("ROLLBACK TO search_sync");
    conn.exec("RELEASE search_sync");
    throw;
  }
}

}  // namespace

// The index is built from what is already stored when it first appears.
VELMORA_MIGRATION("search", 1, kSchema + everything());

void sync_conversation(store::Conn& conn, const std::string& id) {
  // Only what changed: the title when it is not the indexed one, the exchanges newer than the
  // newest indexed (their ids only grow), and the rows of exchanges that are gone.
  static const std::string title =
      conversation_rows("c.id = ? AND NOT EXISTS (SELECT 1 FROM search_docs d WHERE d.kind = 'conversation' AND d.ref = c.id)");
  static const std::string messages = message_rows(
      "x.conversation_id = ? AND x.id > (SELECT COALESCE(MAX(d.sub), 0) FROM search_docs d WHERE d.kind = 'message'"
      " AND d.ref = x.conversation_id)");
  static const std::string stale_title =
      "DELETE FROM search_docs WHERE kind = 'conversation' AND ref = ? AND title IS NOT (SELECT " + clean("name") +
      " FROM chat_conversations WHERE id = ?)";
  atomically(conn, [&] {
    conn.exec(stale_title, {id, id});
    conn.exec(title, {id});
    conn.exec(
        "DELETE FROM search_docs WHERE kind = 'message' AND ref = ? AND (sub NOT IN (SELECT id FROM chat_exchanges WHERE"
        " conversation_id = ?) OR NOT EXISTS (SELECT 1 FROM chat_conversations WHERE id = ?))",
        {id, id, id});
    conn.exec(messages, {id, id});
  });
}

void sync_report(store::Conn& conn, const std::string& id) {
  static const std::string rows = report_rows("r.id = ?");
  atomically(conn, [&] {
    conn.exec("DELETE FROM search_docs WHERE kind = 'report' AND ref = ?", {id});
    conn.exec(rows, {id});
  });
}

void sync_insights(store::Conn& conn, const std::string& organisation_id) {
  static const std::string rows = insight_rows("i.organisation_id = ?");
  atomically(conn, [&] {
    conn.exec("DELETE FROM search_docs WHERE kind = 'insight' AND owner = 'org:' || ?", {organisation_id});
    conn.exec(rows, {organisation_id});
  });
}

void sync_document(store::Conn& conn, const std::string& id) {
  static const std::string rows = document_rows("k.id = ?", "document_id = ?");
  atomically(conn, [&] {
    conn.exec("DELETE FROM search_docs WHERE kind = 'document' AND ref = ?", {id});
    conn.exec(rows, {id, id});
  });
}

long long rebuild(store::Conn& conn) {
  static const std::string all = everything();
  store::Transaction tx(conn);
  conn.exec("DELETE FROM search_docs");
  conn.exec_script(all);
  auto n = conn.one("SELECT COUNT(*) FROM search_docs")->integer(0);
  tx.commit();
  return n;
}

}  // namespace velmora::search
