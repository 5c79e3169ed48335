#pragma once
// The knowledge base: documents kept per organisation and knowledge dataset, their text split
// into passages and indexed with SQLite FTS5, searched by BM25. A dataset belongs to the user
// whose "llm_user_settings" document names it.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "store/db.hpp"

namespace velmora::knowledge {

using nlohmann::json;

/// Creates the user's knowledge base (an "llm_user_settings" document with a fresh datasetId)
/// inside the caller's transaction; returns the dataset id.
std::string create_knowledge_base(store::Conn& conn, const Config& config, const std::string& user_id);

/// Does one of the user's "llm_user_settings" documents name this dataset?
bool owns_dataset(store::Conn& conn, const std::string& user_id, const std::string& dataset_id);
/// The user's first dataset id, or "" when they have none.
std::string first_dataset(store::Conn& conn, const std::string& user_id);

struct NewDocument {
  std::string organisation_id;
  std::string user_id;
  std::string dataset_id;
  std::string name;
  std::string mime_type;
  std::string bytes;
};

/// Stores the file, extracts and indexes its text; HttpError 400 with a readable reason when
/// the file cannot be read. Returns the document as listDocuments shows it.
json add_document(store::Conn& conn, const App& app, const NewDocument& doc);

/// Newest first, at most `limit`.
json list_documents(store::Conn& conn, const std::string& organisation_id, const std::string& dataset_id, int limit);

/// false when the organisation's dataset has no such document.
bool delete_document(store::Conn& conn, const App& app, const std::string& organisation_id, const std::string& dataset_id,
                     const std::string& document_id);

struct Passage {
  std::string document_id;
  std::string document_name;
  std::string text;
  double score = 0;  // BM25 as FTS5 gives it: lower is better
};

/// The organisation's passages that best match the words of the question, best first.
std::vector<Passage> search(store::Conn& conn, const std::string& organisation_id, const std::string& question, int limit = 5);

/// Do the words of a chat turn ask for its files to go to the knowledge base?
bool wants_knowledge(const std::string& message);

/// Indexes a turn's files ({name, mimeType, base64}) into the user's first dataset; one Markdown
/// line per file saying what became of it.
std::vector<std::string> index_turn_files(store::Conn& conn, const App& app, const std::string& user_id,
                                          const std::string& organisation_id, const json& files);

/// Passages of about `target` words: paragraphs merged or split at sentence ends.
std::vector<std::string> split_passages(const std::string& text, std::size_t target = 120);

/// The words of a question worth searching for: lower case, no stop words, no repeats.
std::vector<std::string> content_words(const std::string& question);

/// The FTS5 query for a question: its content words, each quoted, joined by OR; "" for none.
std::string match_query(const std::string& question);

}  // namespace velmora::knowledge
