#pragma once
// Documents of the Appwrite collections, stored as JSON, with the columns that decide access rights
// taken from the data on every write.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "store/db.hpp"

namespace velmora::store {

using nlohmann::json;

/// Whose a document is: the user named by an attribute, or the organisation named by an
/// attribute (or by the document's own id, for "organisations").
struct Collection {
  std::string_view name;
  std::string_view user_attribute;          // empty when not user-owned
  std::string_view organisation_attribute;  // empty when not organisation-owned
  bool organisation_is_id = false;
};

/// The collections this backend keeps; nullptr for any other name.
const Collection* find_collection(std::string_view name);

/// A document id as Appwrite accepts it: 1 to 36 of a-z, A-Z, 0-9, '.', '-', '_', not starting
/// with a special character. "unique()" asks for a fresh one.
bool valid_document_id(const std::string& id);

/// Inserts a document; HttpError 409 when the id is taken. Returns the document as the SDK sees it.
json insert_document(Conn& conn, const Config& config, const Collection& collection, const std::string& id, const json& data,
                     const std::string& created_by);

/// Replaces the stored data with `data` and returns the document.
json write_document(Conn& conn, const Config& config, const Collection& collection, const std::string& id, const json& data);

/// The document form of a stored row (columns id, data, seq, created_at, updated_at); null (and
/// logged) when its data cannot be read as an object within the nesting limit.
json document_json(const Config& config, std::string_view collection, const Row& row);

}  // namespace velmora::store
