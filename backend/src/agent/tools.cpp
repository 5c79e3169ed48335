#include "agent/tools.hpp"

#include <stdexcept>

namespace velmora::agent {

namespace {

std::vector<Tool>& table() {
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
  if (find_tool(tool.name)) throw std::logic_error("analyst tool registered twice: " + tool.name);
  table().push_back(std::move(tool));
  return true;
}

Workbench ToolContext::scoped() const {
  const Question& q = a.question;
  std::size_t src = q.source;
  Workbench bench(
      std::vector<Source>{in.sources.begin() + static_cast<long>(src), in.sources.begin() + static_cast<long>(src) + 1});
  if (!q.filter_column.empty()) bench.keep_only(0, q.filter_column, q.filter_value);
  if (q.year || q.month) bench.keep_period(0, q.date, q.year, q.month);
  if (!q.filter_column.empty() || q.year || q.month) a.rows = bench.row_count(0);
  return bench;
}

}  // namespace velmora::agent
