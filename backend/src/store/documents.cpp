/*
 * Keeps JSON documents in one table and hands them back in the form the Appwrite SDK expects.
 * Callers look up a Collection first, and its attribute names tell the insert and the update which
 * parts of the data to copy into the user and organisation columns. Both then read the row back
 * and pass it to document_json, which takes its columns by position, so a SELECT that feeds it
 * must keep the order id, data, seq, created_at, updated_at.
 */
#include "store/documents.hpp"

#include <cstdio>

#include "auth/random.hpp"
#include "http/errors.hpp"
#include "http/json.hpp"

namespace velmora::store {

namespace {

// Fields in order: name, user attribute, organisation attribute, whether the id is the
// organisation. "organisations" leaves both attributes empty because its own id names the team.
const Collection kCollections[] = {
    {"user_organisations", "user_id", "organisation_id", false},
    {"organisations", "", "", true},
    {"integration_data", "", "organisation_id", false},
    {"llm_user_settings", "userId", "", false},
};

// An empty name, a missing attribute and a value that is not a string all give an empty string,
// which the callers take as "no owner": {"user_id": 7} yields "".
std::string text_attribute(const json& data, std::string_view name) {
  if (name.empty()) return {};
  auto it = data.find(std::string(name));
  if (it == data.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The user comes before the team: a membership with user_id "u1" and organisation_id "o1" gets
// read and update for user:u1 only. The team is used when no user is named, and without either the
// list is empty.
json permissions_for(const Collection& c, const std::string& id, const std::string& user, const std::string& org) {
  if (!c.user_attribute.empty() && !user.empty()) return {"read(\"user:" + user + "\")", "update(\"user:" + user + "\")"};
  std::string team = c.organisation_is_id ? id : org;
  if (!team.empty()) return {"read(\"team:" + team + "\")", "update(\"team:" + team + "\")"};
  return json::array();
}

}  // namespace

// The pointer refers to the static table above, so it stays valid for the whole run and is not for
// the caller to free.
const Collection* find_collection(std::string_view name) {
  for (const auto& c : kCollections)
    if (c.name == name) return &c;
  return nullptr;
}

bool valid_document_id(const std::string& id) {
  if (id.empty() || id.size() > 36) return false;
  auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The first character is held to the stricter set, so "a_1" passes and "_a1" does not.
  if (!plain(id[0])) return false;
  for (char c : id)
    if (!plain(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

json document_json(const Config& config, std::string_view collection, const Row& row) {
  json doc = http::parse_limited(row.text(1));
  if (!doc.is_object()) {
    // Written before every write was held to the nesting limit, or by hand: one unreadable row
    // must not fail every listing it falls into.
    std::fprintf(stderr, "skipped the unreadable document %s/%s\n", std::string(collection).c_str(), row.text(0).c_str());
    return nullptr;
  }
  const Collection* c = find_collection(collection);
  // Set after parsing, so these fields replace any of the same name that a client put into its
  // data.
  doc["$id"] = row.text(0);
  doc["$sequence"] = std::to_string(row.integer(2));
  doc["$collectionId"] = std::string(collection);
  doc["$databaseId"] = config.database_id;
  doc["$createdAt"] = row.text(3);
  doc["$updatedAt"] = row.text(4);
  // Owners are read from the parsed data, as the row carries no owner columns. An unknown
  // collection gets an empty list.
  doc["$permissions"] =
      c ? permissions_for(*c, row.text(0), text_attribute(doc, c->user_attribute), text_attribute(doc, c->organisation_attribute))
        : json::array();
  return doc;
}

json insert_document(Conn& conn, const Config& config, const Collection& c, const std::string& requested_id, const json& data,
                     const std::string& created_by) {
  // The placeholder must be swapped first: its parentheses would fail the id check below.
  std::string id = requested_id == "unique()" ? auth::unique_id() : requested_id;
  if (!valid_document_id(id))
    throw http::bad_request(
        "Invalid `documentId` param: Parameter must contain at most 36 chars. Valid chars are a-z, A-Z, 0-9, "
        "period, hyphen, and underscore. Can't start with a special char");
  std::string now = http::iso_time();
  std::string user = text_attribute(data, c.user_attribute);
  std::string org = c.organisation_is_id ? id : text_attribute(data, c.organisation_attribute);
  try {
    // The subquery numbers documents per collection within the insert itself: the first gets 0 + 1
    // = 1, and after a highest seq of 7 the next gets 8.
    conn.exec(
        "INSERT INTO documents (collection, id, data, user_id, organisation_id, created_by, seq, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM documents WHERE collection = ?), ?, ?)",
        {c.name, id, data.dump(), user, org, created_by, c.name, now, now});
  } catch (const ConstraintError&) {
    throw http::conflict(
        "Document with the requested ID already exists. Try again with a different ID or use "
        "ID.unique() to generate a unique ID.");
  }
  auto row =
      conn.one("SELECT id, data, seq, created_at, updated_at FROM documents WHERE collection = ? AND id = ?", {c.name, id});
  return document_json(config, c.name, *row);
}

// Replaces the data as a whole, without merging, and derives both owner columns again so they
// follow it. The id must belong to a stored document, since the row is read back afterwards; seq,
// created_by and created_at keep their values.
json write_document(Conn& conn, const Config& config, const Collection& c, const std::string& id, const json& data) {
  std::string user = text_attribute(data, c.user_attribute);
  std::string org = c.organisation_is_id ? id : text_attribute(data, c.organisation_attribute);
  conn.exec("UPDATE documents SET data = ?, user_id = ?, organisation_id = ?, updated_at = ? WHERE collection = ? AND id = ?",
            {data.dump(), user, org, http::iso_time(), c.name, id});
  auto row =
      conn.one("SELECT id, data, seq, created_at, updated_at FROM documents WHERE collection = ? AND id = ?", {c.name, id});
  return document_json(config, c.name, *row);
}

}  // namespace velmora::store
