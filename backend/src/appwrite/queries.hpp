#pragma once
// The JSON queries the SDK sends ({"method","attribute","values"}), turned into SQL with every
// value and attribute path bound as a parameter.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace velmora::appwrite {

struct ListQuery {
  std::string where;                 // " AND ..." conditions over the documents table
  std::vector<store::Param> params;  // for `where`, in order
  std::string order = "seq ASC";
  std::vector<store::Param> order_params;
  int limit = 25;
  int offset = 0;
};

/// Parses the queries; HttpError 400 for an unknown method, attribute form or value.
ListQuery parse_queries(const std::vector<std::string>& queries);

}  // namespace velmora::appwrite
