/*
 * Each query text is parsed and checked on its own, then adds a condition to `where`, a sort key
 * to `order`, or sets `limit` or `offset`. Text from the caller goes into the SQL only through
 * bound parameters; the strings joined here are fixed words, column names and question marks.
 * Those markers are positional, so each parameter must be pushed in the order its marker appears,
 * and conditions and sort keys keep separate lists. The first bad query throws, so no partial
 * result is returned.
 */
#include "appwrite/queries.hpp"

#include "http/errors.hpp"
#include "http/json.hpp"

namespace velmora::appwrite {

namespace {

using nlohmann::json;

constexpr int kMaxLimit = 5000;

[[noreturn]] void invalid(const std::string& why) { throw http::bad_request("Invalid query: " + why, "general_query_invalid"); }

// The name ends up between double quotes inside a JSON path, so a quote or backslash must not get
// through.
bool plain_attribute(const std::string& a) {
  if (a.empty() || a.size() > 128) return false;
  for (char c : a)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

/// The SQL expression of an attribute; data attributes read through a bound JSON path.
std::string column(const std::string& attribute, std::vector<store::Param>& params) {
  if (attribute == "$id") return "id";
  if (attribute == "$createdAt") return "created_at";
  if (attribute == "$updatedAt") return "updated_at";
  if (attribute == "$sequence") return "seq";
  if (!plain_attribute(attribute)) invalid("Attribute not found in schema: " + attribute);
  // "status" is bound as $."status". This adds one parameter while the `$` names above add none,
  // so call column() just before pushing whatever follows it in the SQL.
  params.emplace_back("$.\"" + attribute + "\"");
  // A row SQLite cannot read (nested past its own limit) matches nothing instead of failing the query.
  return "(CASE WHEN json_valid(data) THEN json_extract(data, ?) END)";
}

store::Param value_param(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  // Must come before is_number(), which is also true for integers and would turn them into
  // doubles.
  if (v.is_number_integer()) return static_cast<long long>(v.get<std::int64_t>());
  if (v.is_number()) return v.get<double>();
  invalid("Query value is invalid");
}

int count_value(const json& q, int max) {
  if (!q.contains("values") || !q["values"].is_array() || q["values"].size() != 1 || !q["values"][0].is_number_integer())
    invalid(q.value("method", "") + " needs one integer");
  // Read as 64 bits and narrowed only after the range check: 4294967297 is refused instead of
  // becoming 1.
  auto n = q["values"][0].get<std::int64_t>();
  if (n < 0 || n > max) invalid(q.value("method", "") + " must be between 0 and " + std::to_string(max));
  return static_cast<int>(n);
}

}  // namespace

ListQuery parse_queries(const std::vector<std::string>& queries) {
  ListQuery out;
  std::string order;
  for (const auto& text : queries) {
    json q = http::parse_limited(text);
    if (!q.is_object() || !q.contains("method") || !q["method"].is_string()) invalid("Invalid query: " + text);
    std::string method = q["method"];
    std::string attribute = q.contains("attribute") && q["attribute"].is_string() ? q["attribute"].get<std::string>() : "";
    if (method == "equal" || method == "notEqual") {
      if (!q.contains("values") || !q["values"].is_array() || q["values"].empty())
        invalid(method + " queries require at least one value.");
      // The path marker stands before the value markers, so this comes before the loop. "equal" on
      // status with ["a", "b"] ends in IN (?, ?) and pushes $."status", a, b.
      std::string expr = column(attribute, out.params);
      std::string list;
      for (const auto& v : q["values"]) {
        list += list.empty() ? "?" : ", ?";
        out.params.push_back(value_param(v));
      }
      out.where += " AND " + expr + (method == "equal" ? " IN (" : " NOT IN (") + list + ")";
    } else if (method == "limit") {
      // A later limit or offset replaces an earlier one, whereas conditions and sort keys add up.
      out.limit = count_value(q, kMaxLimit);
    } else if (method == "offset") {
      out.offset = count_value(q, 1 << 30);
    } else if (method == "orderDesc" || method == "orderAsc") {
      std::string expr = column(attribute, out.order_params);
      order += (order.empty() ? "" : ", ") + expr + (method == "orderDesc" ? " DESC" : " ASC");
    } else if (method == "select") {
      // Every attribute is returned anyway.
    } else {
      invalid("Invalid query method: " + method);
    }
  }
  // seq breaks ties, so equal keys keep their creation order.
  out.order = order.empty() ? "seq ASC" : order + ", seq DESC";
  return out;
}

}  // namespace velmora::appwrite
