/*
 * Holds the process-wide tool table, filled by register_tool and searched by name, and narrows the
 * chosen source to the rows a tool should work on.
 */
#include "agent/tools.hpp"

#include <stdexcept>

namespace velmora::agent {

namespace {

std::vector<Tool>& table() {
  // Built on first use, so tools can register from static initialisers in other files whatever
  // order those run in.
  static std::vector<Tool> t;
  return t;
}

}  // namespace

const std::vector<Tool>& tools() { return table(); }

const Tool* find_tool(const std::string& name) {
  for (const auto& t : table())
    if (t.name == name) return &t;
  return nullptr;
}

bool register_tool(Tool tool) {
  if (tool.name.empty() || !tool.run) throw std::logic_error("an analyst tool needs a name and a run function");
  // Checked before the insert, so a name leads to one tool at most.
  if (find_tool(tool.name)) throw std::logic_error("analyst tool registered twice: " + tool.name);
  table().push_back(std::move(tool));
  return true;
}

Scope ToolContext::scoped() const {
  const Question& q = a.question;
  if (q.filters.empty() && q.from_day.empty()) return {bench, q.source};
  if (!a.scoped_source) {
    // The date column is passed only along with a period; filters alone narrow without it.
    a.scoped_source = bench.narrow(q.source, q.filters, q.from_day.empty() ? std::string() : q.date, q.from_day, q.to_day);
    a.rows = bench.row_count(*a.scoped_source);
  }
  return {bench, *a.scoped_source};
}

Scope ToolContext::scoped(const std::string& from, const std::string& to) const {
  const Question& q = a.question;
  return {bench, bench.narrow(q.source, q.filters, q.date, from, to)};
}

}  // namespace velmora::agent
