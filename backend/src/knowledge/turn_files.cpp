// Files a chat turn asks to add to the knowledge base ("Add notes.pdf to the knowledge base"):
// indexed into the caller's dataset instead of being imported as data.
#include <regex>

#include "agent/format.hpp"
#include "http/errors.hpp"
#include "knowledge/knowledge.hpp"
#include "sources/table.hpp"

namespace velmora::knowledge {

// Accepts the verb before or after the phrase. The word boundaries keep "address" from counting as
// "add", and since the dot does not match a line break, both parts must be on one line. The
// pattern is static, so it is compiled once.
bool wants_knowledge(const std::string& message) {
  static const std::regex rule(R"((knowledge base|ai knowledge).*\b(add|save|import|upload|store|index)\b|)"
                               R"(\b(add|save|import|upload|store|index)\b.*(knowledge base|ai knowledge))",
                               std::regex::icase);
  return std::regex_search(message, rule);
}

// Gives one note per object in files, in order, and skips other entries. The dataset is looked up
// once, and a missing one is reported ahead of damaged base64.
std::vector<std::string> index_turn_files(store::Conn& conn, const App& app, const std::string& user_id,
                                          const std::string& organisation_id, const json& files) {
  std::vector<std::string> notes;
  if (!files.is_array()) return notes;
  std::string dataset = first_dataset(conn, user_id);
  for (const auto& f : files) {
    if (!f.is_object()) continue;
    std::string name = f.value("name", std::string()), mime = f.value("mimeType", std::string());
    auto bytes = sources::decode_base64(f.value("base64", std::string()));
    std::string shown = "**" + agent::md_cell(name) + "**";
    if (dataset.empty()) {
      notes.push_back(shown + " was not added: no knowledge dataset is configured for this account.");
    } else if (!bytes) {
      notes.push_back(shown + " was not added to the knowledge base: its contents did not arrive intact.");
    } else {
      // A rejected file becomes a note and the loop goes on; exceptions other than HttpError leave
      // the function.
      try {
        json doc = add_document(conn, app, {organisation_id, user_id, dataset, name, mime, *bytes});
        notes.push_back("Added " + shown + " to the knowledge base (" + std::to_string(doc["word_count"].get<long>()) +
                        " words indexed).");
      } catch (const http::HttpError& e) {
        std::string why = e.what();
        // The note already shows the name, so add_document's prefix is cut: "notes.pdf: reason"
        // becomes "reason".
        if (why.rfind(name + ": ", 0) == 0) why = why.substr(name.size() + 2);
        notes.push_back(shown + " was not added to the knowledge base: " + why);
      }
    }
  }
  return notes;
}

}  // namespace velmora::knowledge
