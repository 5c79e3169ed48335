/*
 * Describes three query tools to a model as JSON schemas and runs the calls it sends back. A call
 * passes from its raw argument text through checks on source, filters and columns to a workbench
 * query, and the figures return as one JSON object. The helpers report a bad argument by throwing,
 * and run_model_tool turns that into an "error" entry the model can read. The schemas only advise
 * the model, so limits and names are checked again when a call runs; the two sides have to be
 * changed together.
 */
#include "agent/model_tools.hpp"

#include <algorithm>

namespace velmora::agent {

namespace {

using nlohmann::json;

// Shared by all three tools. The op names here are the ones run_model_tool compares against, so a
// new one needs a branch there too.
json filters_schema() {
  return {{"type", "array"},
          {"description", "Conditions on the rows; all must hold."},
          {"items",
           {{"type", "object"},
            {"properties",
             {{"column", {{"type", "string"}}},
              {"op", {{"type", "string"}, {"enum", {"equals", "not_equals", "greater_than", "less_than"}}}},
              {"value", {{"type", {"string", "number"}}}}}},
            {"required", {"column", "op", "value"}}}}};
}

// Wraps one tool in the shape the chat-completions API expects. A braced list turns into a JSON
// object only if each element is a pair that starts with a string, so a required list such as
// {"source", "measure"} stays an array.
json function(const std::string& name, const std::string& description, json properties, json required) {
  return {{"type", "function"},
          {"function",
           {{"name", name},
            {"description", description},
            {"parameters", {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}}}}}};
}

// Carries a message meant for the model, so it should say which argument to change. It does not
// leave run_model_tool.
struct BadArguments : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A null counts as missing: it throws for a required argument and gives an empty text for an
// optional one. An empty string that was actually sent passes even when required.
std::string text_arg(const json& args, const char* key, bool required) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) {
    if (required) throw BadArguments(std::string("missing argument ") + key);
    return {};
  }
  // A number is refused, not converted, so a column given as 5 is reported back to the model.
  if (!it->is_string()) throw BadArguments(std::string(key) + " must be a text");
  return it->get<std::string>();
}

// Checks that the column exists before its kind, so the model learns which of the two was wrong.
// The last parameter only words the message. Callers go on with the returned column's name, not
// the text the model sent.
const Column& column_of(const Profile& p, const std::string& name, ColumnKind kind, const char* what) {
  const Column* c = p.find(name);
  if (!c) throw BadArguments("no column named " + name);
  if (c->kind != kind) throw BadArguments(name + " is not a " + what + " column");
  return *c;
}

// The names must match the "aggregate" enum in model_tool_schemas. Anything else throws, with no
// fallback to a default.
Agg agg_of(const std::string& s) {
  static const std::vector<std::pair<std::string, Agg>> aggs = {{"sum", Agg::sum}, {"avg", Agg::avg}, {"count", Agg::count},
                                                                {"min", Agg::min}, {"max", Agg::max}, {"median", Agg::median}};
  for (const auto& [k, v] : aggs)
    if (k == s) return v;
  throw BadArguments("aggregate must be one of sum, avg, count, min, max, median");
}

}  // namespace

// Arguments outside a tool's required list have defaults in run_model_tool: no measure counts
// records, and limit, aggregate and grain fall back to 20, sum and month.
json model_tool_schemas() {
  json source = {{"type", "string"}, {"description", "The data source's name, as listed."}};
  return json::array(
      {function("measure_statistics", "Sum, average, count, minimum, maximum and median of a number column.",
                {{"source", source}, {"measure", {{"type", "string"}}}, {"filters", filters_schema()}}, {"source", "measure"}),
       function("aggregate_by_group", "A figure per value of a text column, largest first.",
                {{"source", source},
                 {"group", {{"type", "string"}}},
                 {"measure", {{"type", "string"}, {"description", "Number column; leave out to count records."}}},
                 {"aggregate", {{"type", "string"}, {"enum", {"sum", "avg", "count", "min", "max", "median"}}}},
                 {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 50}}},
                 {"filters", filters_schema()}},
                {"source", "group"}),
       function("trend_over_time", "A figure per period of a date column, oldest first.",
                {{"source", source},
                 {"date", {{"type", "string"}}},
                 {"measure", {{"type", "string"}}},
                 {"grain", {{"type", "string"}, {"enum", {"day", "week", "month", "quarter", "year"}}}},
                 {"filters", filters_schema()}},
                {"source", "date"})});
}

json run_model_tool(Workbench& bench, const std::vector<Source>& sources, const std::vector<Profile>& profiles,
                    const std::string& name, const std::string& arguments) {
  // Checked before the arguments are parsed, so a wrong tool name is reported as such even if its
  // arguments are broken too.
  if (name != "measure_statistics" && name != "aggregate_by_group" && name != "trend_over_time")
    return {{"error", "unknown tool " + name + "; the tools are measure_statistics, aggregate_by_group and trend_over_time"}};
  try {
    // Empty text is read as {}, which leads to the clearer "missing argument source". Malformed
    // JSON does not throw here but gives a value that is not an object.
    json args = json::parse(arguments.empty() ? "{}" : arguments, nullptr, false);
    if (!args.is_object()) throw BadArguments("the arguments are not a JSON object");
    std::string source_name = text_arg(args, "source", true);
    auto it = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.name == source_name; });
    if (it == sources.end()) throw BadArguments("no data source named " + source_name);
    // The position in sources also indexes profiles and the workbench, so all three must share one
    // order. With two sources of the same name the first is used.
    std::size_t src = static_cast<std::size_t>(it - sources.begin());
    const Profile& p = profiles[src];
    std::vector<Filter> filters;
    for (const auto& f : args.value("filters", json::array())) {
      if (!f.is_object()) throw BadArguments("each filter is an object");
      Filter out;
      out.column = text_arg(f, "column", true);
      const Column* c = p.find(out.column);
      // Equality filters take a column of any kind, so only its existence is checked here; the
      // kind matters for the comparisons below.
      if (!c) throw BadArguments("no column named " + out.column);
      std::string op = text_arg(f, "op", true);
      const json& v = f.contains("value") ? f["value"] : json();
      if (op == "equals" || op == "not_equals") {
        out.op = op == "equals" ? Filter::Op::in : Filter::Op::not_in;
        // Values are matched as text. A string is used without JSON quotes, and a number is
        // written out, so 5 becomes "5" and 2.50 becomes "2.5".
        out.values.push_back(v.is_string() ? v.get<std::string>() : v.dump());
      } else if ((op == "greater_than" || op == "less_than") && v.is_number() && c->kind == ColumnKind::number) {
        // Each comparison fills one bound: greater_than 100 sets low to 100 and leaves high
        // untouched.
        out.op = op == "greater_than" ? Filter::Op::gt : Filter::Op::lt;
        (op == "greater_than" ? out.low : out.high) = v.get<double>();
      } else {
        // Also reached by a known op with the wrong operand, such as greater_than with "100" in
        // quotes or on a text column.
        throw BadArguments(
            "a filter's op is equals or not_equals, or greater_than or less_than with a number on a number column");
      }
      filters.push_back(std::move(out));
    }
    // Filters are applied once, by narrowing the source to a new scope that the count and the
    // tool's query then share. Without filters the source itself is the scope.
    std::size_t scope = filters.empty() ? src : bench.narrow(src, filters);
    json result = {{"source", source_name}, {"records", bench.row_count(scope)}};
    if (name == "measure_statistics") {
      std::string m = column_of(p, text_arg(args, "measure", true), ColumnKind::number, "number").name;
      auto s = bench.stats(scope, m);
      result.update({{"measure", m}, {"sum", s.sum}, {"average", s.avg}, {"min", s.min}, {"max", s.max}, {"count", s.count}});
      // The median is the 0.5 quantile. When there is none, the key is left out and not sent as
      // zero.
      if (auto median = bench.quantile(scope, m, 0.5)) result["median"] = *median;
    } else if (name == "aggregate_by_group") {
      std::string g = column_of(p, text_arg(args, "group", true), ColumnKind::text, "text").name;
      std::string m = text_arg(args, "measure", false);
      if (!m.empty()) m = column_of(p, m, ColumnKind::number, "number").name;
      // Without a measure there is nothing to add up, so records are counted and any aggregate
      // sent along is ignored.
      Agg agg = m.empty() ? Agg::count : agg_of(args.value("aggregate", std::string("sum")));
      // The schema's bounds are enforced here: 0 becomes 1, 200 becomes 50, and a missing limit is
      // 20.
      int limit = std::clamp(args.value("limit", 20), 1, 50);
      json groups = json::array();
      // Keeps the first groups in the order by_group returns them; nothing is sorted here.
      for (const auto& v : bench.by_group(scope, g, m, agg))
        if (static_cast<int>(groups.size()) < limit)
          groups.push_back({{"group", v.group}, {"value", v.value}, {"records", v.count}});
      result.update({{"group", g}, {"groups", groups}});
    } else if (name == "trend_over_time") {
      std::string d = column_of(p, text_arg(args, "date", true), ColumnKind::date, "date").name;
      std::string m = text_arg(args, "measure", false);
      if (!m.empty()) m = column_of(p, m, ColumnKind::number, "number").name;
      std::string grain = args.value("grain", std::string("month"));
      // An unknown grain quietly becomes month, unlike an unknown aggregate, which is an error.
      Grain g = grain == "day"       ? Grain::day
                : grain == "week"    ? Grain::week
                : grain == "quarter" ? Grain::quarter
                : grain == "year"    ? Grain::year
                                     : Grain::month;
      json periods = json::array();
      // At most the first 120 periods are kept, which is ten years of months but only about four
      // months of days. A measure is summed; without one the records are counted.
      for (const auto& v : bench.by_period(scope, d, m, m.empty() ? Agg::count : Agg::sum, g))
        if (periods.size() < 120) periods.push_back({{"period", v.label}, {"value", v.value}, {"records", v.count}});
      result.update({{"date", d}, {"periods", periods}});
    } else {
      return {{"error", "unknown tool " + name}};
    }
    return result;
  } catch (const BadArguments& e) {
    return {{"error", e.what()}};
  } catch (const json::exception& e) {
    // Catches values of the wrong JSON type that the checks above did not look at, such as a limit
    // of "ten".
    return {{"error", std::string("bad arguments: ") + e.what()}};
  }
}

}  // namespace velmora::agent
