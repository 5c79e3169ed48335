/*
 * Stores uploaded documents as searchable passages and answers questions from them. An upload runs
 * through text extraction and split_passages, then its bytes go to a file named by the document
 * id, and one transaction writes the document row, its FTS5 passages and the search index update.
 * A question takes the other path: content_words reduces it, match_query turns it into an FTS5
 * expression, and search ranks the hits with bm25. Adding, listing and deleting take the dataset
 * id as given, so a caller settles whose it is beforehand through owns_dataset or first_dataset.
 */
#include "knowledge/knowledge.hpp"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <set>

#include "auth/random.hpp"
#include "decisions/decisions.hpp"
#include "http/json.hpp"
#include "knowledge/extract.hpp"
#include "search/index.hpp"
#include "store/documents.hpp"
#include "store/migrations.hpp"

// UNINDEXED columns are stored with each passage for joins and filters but are not matched by a
// query. The porter tokenizer stems words, so "indexing" finds "indexed". In the back-fill, adding
// the user's rowid to the highest seq keeps the new seq values distinct: with a maximum of 7,
// rowids 1 and 3 get 8 and 10.
VELMORA_MIGRATION("knowledge", 1, R"sql(
CREATE TABLE knowledge_documents (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  dataset_id TEXT NOT NULL,
  name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  word_count INTEGER NOT NULL,
  indexing_status TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX knowledge_documents_dataset ON knowledge_documents(organisation_id, dataset_id, created_at);
CREATE VIRTUAL TABLE knowledge_passages USING fts5(
  body, document_id UNINDEXED, organisation_id UNINDEXED, ordinal UNINDEXED, tokenize = 'porter unicode61'
);
-- Accounts made before the knowledge base existed get theirs now.
INSERT INTO documents (collection, id, data, user_id, organisation_id, created_by, seq, created_at, updated_at)
SELECT 'llm_user_settings', lower(hex(randomblob(10))),
       json_object('userId', u.id, 'datasetId', lower(hex(randomblob(10))), 'name', 'Knowledge base'),
       u.id, '', u.id,
       (SELECT COALESCE(MAX(seq), 0) FROM documents WHERE collection = 'llm_user_settings') + u.rowid,
       strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM users u
WHERE NOT EXISTS (SELECT 1 FROM documents d WHERE d.collection = 'llm_user_settings' AND d.user_id = u.id);
)sql");

namespace velmora::knowledge {

namespace {

// Compared exactly with the output of decisions::words, so entries must be lower case. Words such
// as "document", "file" and "knowledge" are here because they name the request's target, not its
// subject.
const std::set<std::string> kStopWords = {
    "a",     "an",     "and",    "are",   "as",    "at",    "be",        "by",       "can",       "did",       "do",
    "does",  "for",    "from",   "how",   "i",     "in",    "is",        "it",       "its",       "me",        "my",
    "of",    "on",     "or",     "our",   "says",  "say",   "tell",      "that",     "the",       "their",     "them",
    "there", "this",   "to",     "was",   "we",    "were",  "what",      "when",     "where",     "which",     "who",
    "why",   "will",   "with",   "you",   "your",  "about", "according", "document", "documents", "knowledge", "base",
    "file",  "please", "should", "would", "could", "any",   "all"};
constexpr std::size_t kMaxTerms = 32;

// The name is the id alone; the uploaded file name plays no part in the path.
std::filesystem::path file_path(const App& app, const std::string& id) { return app.config.data_dir / "knowledge" / id; }

void write_private_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("could not store the document");
  }
  ::chmod(path.c_str(), 0600);
}

// Reads columns by position, so the order must stay that of kDocumentColumns.
json document_json(const store::Row& r) {
  return {{"id", r.text(0)},         {"name", r.text(1)},          {"mime_type", r.text(2)},
          {"size", r.integer(3)},    {"word_count", r.integer(4)}, {"indexing_status", r.text(5)},
          {"created_at", r.text(6)}, {"dataset_id", r.text(7)}};
}

constexpr const char* kDocumentColumns =
    "SELECT id, name, mime_type, size, word_count, indexing_status, created_at, dataset_id FROM knowledge_documents";

// Ends a sentence only where the mark is followed by white space or the end of the text, so "Pay
// 3.5 now. Then go." gives "Pay 3.5 now." and " Then go.". The leading space stays, which lets
// split_passages append sentences without a separator.
std::vector<std::string> sentences(const std::string& paragraph) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < paragraph.size(); ++i) {
    cur += paragraph[i];
    bool end = (paragraph[i] == '.' || paragraph[i] == '!' || paragraph[i] == '?') &&
               (i + 1 == paragraph.size() || std::isspace(static_cast<unsigned char>(paragraph[i + 1])));
    if (end) out.push_back(cur), cur.clear();
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A gap is only remembered here and written before the next visible character, so leading and
// trailing white space vanish and inner runs become one space.
std::string squeeze(const std::string& s) {
  std::string out;
  bool space = false;
  for (unsigned char c : s) {
    if (std::isspace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

// The returned id is the datasetId field, not the id of the settings document that holds it.
std::string create_knowledge_base(store::Conn& conn, const Config& config, const std::string& user_id) {
  std::string dataset = auth::unique_id();
  store::insert_document(conn, config, *store::find_collection("llm_user_settings"), "unique()",
                         {{"userId", user_id}, {"datasetId", dataset}, {"name", "Knowledge base"}}, user_id);
  return dataset;
}

// The empty id is refused first, since a settings document holding an empty datasetId would
// otherwise match it. Both spellings of the key count.
bool owns_dataset(store::Conn& conn, const std::string& user_id, const std::string& dataset_id) {
  if (dataset_id.empty()) return false;
  return conn
      .one(
          "SELECT 1 FROM documents WHERE collection = 'llm_user_settings' AND user_id = ?"
          " AND (json_extract(data, '$.datasetId') = ? OR json_extract(data, '$.dataset_id') = ?)",
          {user_id, dataset_id, dataset_id})
      .has_value();
}

// Looks at the settings document with the lowest seq and no other; one with neither key gives "",
// just like having no document.
std::string first_dataset(store::Conn& conn, const std::string& user_id) {
  auto row = conn.one(
      "SELECT COALESCE(json_extract(data, '$.datasetId'), json_extract(data, '$.dataset_id'), '') FROM documents"
      " WHERE collection = 'llm_user_settings' AND user_id = ? ORDER BY seq LIMIT 1",
      {user_id});
  return row ? row->text(0) : std::string();
}

std::vector<std::string> split_passages(const std::string& text, std::size_t target) {
  // Paragraphs first (blank lines), then pieces of at most `target` words each.
  std::vector<std::string> pieces;
  std::string para;
  auto flush_para = [&] {
    std::string p = squeeze(para);
    para.clear();
    if (p.empty()) return;
    std::string piece;
    std::size_t words = 0;
    for (const auto& s : sentences(p)) {
      std::size_t n = count_words(s);
      // Closes the open piece before a sentence that would overflow it. At target 120, sentences
      // of 70, 40 and 30 words give a piece of 110 and a new one starting with 30.
      if (words > 0 && words + n > target) pieces.push_back(squeeze(piece)), piece.clear(), words = 0;
      // A run-on sentence longer than a passage is cut at word boundaries.
      if (n > target) {
        std::string chunk;
        std::size_t w = 0;
        std::string token;
        // Runs one step past the end so that the last token, which no space follows, is counted
        // too.
        for (std::size_t i = 0; i <= s.size(); ++i) {
          if (i == s.size() || s[i] == ' ') {
            if (!token.empty()) chunk += (chunk.empty() ? "" : " ") + token, ++w;
            token.clear();
            if (w >= target) pieces.push_back(chunk), chunk.clear(), w = 0;
          } else {
            token += s[i];
          }
        }
        // The tail stays open for the sentences that follow: 250 plain words at target 120 give
        // two finished pieces of 120 and an open one of 10.
        if (!chunk.empty()) piece = chunk, words = w;
        continue;
      }
      piece += s, words += n;
    }
    if (!squeeze(piece).empty()) pieces.push_back(squeeze(piece));
  };
  std::size_t start = 0;
  // The comparison includes the size itself, so empty text or text ending in a newline gets a
  // final empty line; substr accepts that start position.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A line of white space alone ends the paragraph. Other lines are joined with a space, so a
    // sentence wrapped over two lines is not glued together.
    if (squeeze(line).empty()) flush_para();
    else para += line + " ";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  flush_para();
  // Short neighbours (headings, list items) join up to the target size.
  std::vector<std::string> out;
  // Counts the words of the last passage in out. A 3-word heading and a 100-word paragraph join at
  // 103, and a following 40-word one starts a new passage because 143 exceeds 120.
  std::size_t words = 0;
  for (const auto& p : pieces) {
    std::size_t n = count_words(p);
    if (!out.empty() && words + n <= target) {
      out.back() += "\n" + p;
      words += n;
    } else {
      out.push_back(p);
      words = n;
    }
  }
  return out;
}

// Keeps the order of first appearance and stops at kMaxTerms distinct words. "What does the lease
// say about the lease deposit?" leaves "lease" and "deposit".
std::vector<std::string> content_words(const std::string& question) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& w : decisions::words(question)) {
    if (kStopWords.count(w) || !seen.insert(w).second) continue;
    out.push_back(w);
    if (out.size() == kMaxTerms) break;
  }
  return out;
}

// With OR, one shared word is enough for a passage to match, and ranking sorts out the rest: the
// words lease and deposit become "lease" OR "deposit".
std::string match_query(const std::string& question) {
  std::string q;
  // Words are letters and digits only; quoted, FTS5 reads each as a plain term.
  for (const auto& w : content_words(question)) q += (q.empty() ? "\"" : " OR \"") + w + "\"";
  return q;
}

json add_document(store::Conn& conn, const App& app, const NewDocument& d) {
  Extracted e = extract_text(d.name, d.mime_type, d.bytes);
  // Extraction and splitting come before any write, so an unreadable upload leaves neither file
  // nor row. index_turn_files strips the "name: " prefix of this message, so the two must keep the
  // same form.
  if (!e.ok) throw http::bad_request(d.name + ": " + e.error, "general_argument_invalid", "UNREADABLE_DOCUMENT");
  auto passages = split_passages(e.text);
  if (passages.empty())
    throw http::bad_request(d.name + ": no text could be read from it (a scanned document needs text recognition first).",
                            "general_argument_invalid", "UNREADABLE_DOCUMENT");
  std::string id = auth::unique_id();
  write_private_file(file_path(app, id), d.bytes);
  try {
    store::Transaction tx(conn);
    conn.exec(
        "INSERT INTO knowledge_documents (id, organisation_id, user_id, dataset_id, name, mime_type, size, word_count,"
        " indexing_status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'indexed', ?)",
        {id, d.organisation_id, d.user_id, d.dataset_id, d.name, d.mime_type, static_cast<long long>(d.bytes.size()),
         static_cast<long long>(count_words(e.text)), http::iso_time()});
    for (std::size_t i = 0; i < passages.size(); ++i)
      conn.exec("INSERT INTO knowledge_passages (body, document_id, organisation_id, ordinal) VALUES (?, ?, ?, ?)",
                {passages[i], id, d.organisation_id, static_cast<long long>(i)});
    // Called before the commit, here after the inserts and in delete_document after the deletes.
    search::sync_document(conn, id);
    tx.commit();
  } catch (...) {
    // The file was written before the transaction began, so it has to be removed by hand. The
    // error_code overload keeps a failed removal from replacing the exception being rethrown.
    std::error_code ec;
    std::filesystem::remove(file_path(app, id), ec);
    throw;
  }
  return document_json(*conn.one(std::string(kDocumentColumns) + " WHERE id = ?", {id}));
}

json list_documents(store::Conn& conn, const std::string& organisation_id, const std::string& dataset_id, int limit) {
  json out = json::array();
  // rowid settles ties between documents with the same created_at, putting the later insert first.
  for (const auto& r : conn.all(std::string(kDocumentColumns) +
                                    " WHERE organisation_id = ? AND dataset_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?",
                                {organisation_id, dataset_id, limit}))
    out.push_back(document_json(r));
  return out;
}

bool delete_document(store::Conn& conn, const App& app, const std::string& organisation_id, const std::string& dataset_id,
                     const std::string& document_id) {
  store::Transaction tx(conn);
  // All three values must match, so an id from another organisation or dataset deletes nothing and
  // yields false before the passages are touched.
  int n = conn.exec("DELETE FROM knowledge_documents WHERE id = ? AND organisation_id = ? AND dataset_id = ?",
                    {document_id, organisation_id, dataset_id});
  if (n == 0) return false;
  conn.exec("DELETE FROM knowledge_passages WHERE document_id = ? AND organisation_id = ?", {document_id, organisation_id});
  search::sync_document(conn, document_id);
  tx.commit();
  // The file goes only after the commit, so a failed transaction still has its file. A failed
  // removal is ignored: the document is already gone from the database and the result stays true.
  std::error_code ec;
  std::filesystem::remove(file_path(app, document_id), ec);
  return true;
}

std::vector<Passage> search(store::Conn& conn, const std::string& organisation_id, const std::string& question, int limit) {
  std::vector<Passage> out;
  std::string q = match_query(question);
  if (q.empty() || organisation_id.empty()) return out;
  // Searches the whole organisation, across its datasets. bm25 gives better matches lower values,
  // so the ascending order puts the best first, and the join drops passages without a document row
  // in the same organisation.
  auto rows = conn.all(
      "SELECT knowledge_passages.document_id, d.name, knowledge_passages.body, bm25(knowledge_passages) AS score"
      " FROM knowledge_passages JOIN knowledge_documents d ON d.id = knowledge_passages.document_id"
      " AND d.organisation_id = knowledge_passages.organisation_id"
      " WHERE knowledge_passages MATCH ? AND knowledge_passages.organisation_id = ? ORDER BY score LIMIT ?",
      {q, organisation_id, limit});
  for (const auto& r : rows) out.push_back({r.text(0), r.text(1), r.text(2), r.real(3)});
  return out;
}

}  // namespace velmora::knowledge
