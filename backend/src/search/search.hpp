#pragma once
// Searching the caller's own records: their conversations and messages, and the reports,
// insights and knowledge documents of the organisations and datasets they belong to.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace velmora::search {

using nlohmann::json;

/// "conversation", "message", "report", "insight", "document".
const std::vector<std::string>& known_kinds();

struct Query {
  std::string text;
  std::vector<std::string> kinds;  // empty: every kind
  int limit = 20;
};

/// Best first (BM25, titles weighing more than bodies, ranked among the newest 1,000 matches
/// when a word is in more): each hit with its kind, title, a
/// snippet in pieces and where to open it.
json find(store::Conn& conn, const std::string& user_id, const Query& query);

}  // namespace velmora::search
