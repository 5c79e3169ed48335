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
  for (const auto& f : q.filters) bench.keep(0, f);
  if (!q.from_day.empty()) bench.keep_days(0, q.date, q.from_day, q.to_day);
  if (!q.filters.empty() || !q.from_day.empty()) a.rows = bench.row_count(0);
  return bench;
}

}  // namespace velmora::agent
