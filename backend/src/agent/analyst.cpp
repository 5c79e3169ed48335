#include "agent/analyst.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "agent/answer.hpp"
#include "agent/described.hpp"
#include "agent/format.hpp"
#include "agent/question.hpp"
#include "agent/report.hpp"
#include "agent/report_turn.hpp"

namespace velmora::agent {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  return std::round(ms * 100.0) / 100.0;
}

struct Step {
  std::string tool;
  std::string description;
};

// The tool that answers a question of each kind.
Step main_step(const Question& q) {
  switch (q.intent) {
    case Intent::count_rows:
      return {"count_records", "Count the records"};
    case Intent::count_distinct:
      return {"count_distinct_values", "Count the distinct " + phrase(q.group) + " values"};
    case Intent::top_values:
      return {"rank_groups", "Rank " + phrase(q.group) + " values"};
    case Intent::group_agg:
      return {"aggregate_by_group", "Aggregate by " + phrase(q.group)};
    case Intent::total:
      return {"measure_statistics", "Compute totals of " + phrase(q.measure)};
    case Intent::trend:
      return {"trend_over_time", "Follow the figures over " + phrase(q.date)};
    case Intent::summary:
      return {"summarise_source", "Profile every column"};
    case Intent::account:
      return {"read_usage", "Read the plan and this month's usage"};
    case Intent::context:
    case Intent::action:
    case Intent::no_data:
    case Intent::unknown:
      break;
  }
  return {"review_sources", "Look at the workspace's data sources"};
}

// The plan, longest first; the step limit cuts it from the least needed step on.
std::vector<Step> make_plan(const Question& q, const Profile* profile, int limit) {
  std::vector<Step> steps;
  Step main = main_step(q);
  bool data = q.intent != Intent::no_data && q.intent != Intent::context && q.intent != Intent::unknown &&
              q.intent != Intent::account && q.intent != Intent::action;
  bool side_trend =
      (q.intent == Intent::top_values || q.intent == Intent::group_agg || q.intent == Intent::total) && profile &&
      std::any_of(profile->columns.begin(), profile->columns.end(), [](const Column& c) { return c.kind == ColumnKind::date; });
  // Priority: the answering tool, then the look at the sources, the findings and the trend check.
  std::vector<Step> by_priority = {main};
  if (main.tool != "review_sources") by_priority.push_back({"review_sources", "Look at the workspace's data sources"});
  if (data) by_priority.push_back({"detect_findings", "Look for what stands out"});
  if (side_trend) by_priority.push_back({"check_trend", "Check how the figures move over time"});
  by_priority.resize(std::min<std::size_t>(by_priority.size(), static_cast<std::size_t>(std::max(limit, 1))));
  // Run order: sources first, then the answer, the trend, the findings.
  for (const char* name : {"review_sources", main.tool.c_str(), "check_trend", "detect_findings"})
    for (const auto& s : by_priority)
      if (s.tool == name && std::none_of(steps.begin(), steps.end(), [&](const Step& x) { return x.tool == s.tool; }))
        steps.push_back(s);
  return steps;
}

class Turn {
 public:
  Turn(const TurnInput& in, const Emit& emit) : in_(in), emit_(emit) {}

  TurnOutput run() {
    auto started = Clock::now();
    const bool agent = in_.mode == "agent";
    if (!send({{"type", "thinking"}})) return out_;
    auto described = attached_descriptions(in_.extra_context);
    // A table attached to this turn comes first, unless the question names a stored source better.
    if (!described.empty() && described_match(described) >= stored_match()) return run_described(described, started);
    // Loading and profiling are the reading every answer starts with.
    Workbench bench(in_.sources);
    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < in_.sources.size(); ++i) profiles.push_back(bench.profile(i));
    a_.question = understand(in_.question, in_.sources, profiles);
    for (std::size_t i = 0; i < in_.sources.size(); ++i) a_.all_sources.emplace_back(&in_.sources[i], profiles[i].rows);
    if (!in_.sources.empty()) {
      a_.source = &in_.sources[a_.question.source];
      a_.profile = profiles[a_.question.source];
      a_.rows = a_.profile.rows;
    }
    // "last month" means the latest month the data has, not the calendar's.
    if (a_.source && (a_.question.latest_month || a_.question.latest_year) && !a_.question.date.empty()) {
      if (auto range = bench.date_range(a_.question.source, a_.question.date)) {
        a_.question.year = std::stoi(range->second.substr(0, 4));
        if (a_.question.latest_month) a_.question.month = std::stoi(range->second.substr(5, 2));
      }
    }
    int limit = std::clamp(in_.max_iterations, 1, 12);
    auto plan = make_plan(a_.question, a_.source ? &a_.profile : nullptr, agent ? limit : 12);
    if (agent) {
      json tools = json::array(), steps = json::array();
      for (const auto& s : plan) {
        tools.push_back(s.tool);
        steps.push_back({{"tool", s.tool}, {"description", s.description}});
      }
      if (!send({{"type", "session.started"},
                 {"conversationId", in_.conversation_id},
                 {"mode", "agent"},
                 {"maxIterations", limit}}))
        return out_;
      if (!send({{"type", "plan.created"}, {"tools", tools}, {"steps", steps}, {"maxIterations", limit}})) return out_;
    }
    std::vector<Finding> findings;
    for (const auto& step : plan) {
      if (!run_tool(step.tool, agent, findings)) return out_;
    }
    // In chat mode the single pass still says what stands out, without the separate events.
    if (!agent && std::none_of(plan.begin(), plan.end(), [](const Step& s) { return s.tool == "detect_findings"; }))
      findings = detect_findings(a_, main_step(a_.question).tool);

    Composed composed = compose(a_, in_, findings);
    out_.answer = in_.preface.empty() ? composed.text : in_.preface + "\n\n" + composed.text;
    out_.rich_response = composed.rich.is_null() ? json(nullptr) : composed.rich;
    for (const auto& f : findings) out_.findings.push_back({{"title", f.title}, {"severity", f.severity}, {"tool", f.tool}});
    if (a_.source && a_.question.intent != Intent::no_data) {
      auto describe = [](const Source& s, std::int64_t n) {
        return json{{"name", s.name}, {"id", s.id}, {"type", s.type}, {"records", n}};
      };
      if (a_.question.intent == Intent::context)
        for (const auto& [s, n] : a_.all_sources) out_.sources.push_back(describe(*s, n));
      else out_.sources.push_back(describe(*a_.source, a_.rows));
    }

    for (const auto& piece : text_pieces(out_.answer)) {
      if (in_.piece_delay.count() > 0) std::this_thread::sleep_for(in_.piece_delay);
      if (!send({{"type", "delta"}, {"content", piece}})) return out_;
    }
    if (agent) {
      out_.interaction = interaction();
      if (!out_.interaction.is_null()) {
        json event = out_.interaction;
        event["type"] = "interaction.required";
        if (!send(event)) return out_;
        // Stored answers carry their question inside the rich response.
        if (out_.rich_response.is_null()) out_.rich_response = json{{"components", json::array()}};
        out_.rich_response["interaction"] = out_.interaction;
      }
    }
    if (agent && !send({{"type", "session.completed"}, {"conversationId", in_.conversation_id}})) return out_;

    std::string prompt =
        in_.question + "\n" + in_.extra_context + "\n" + in_.workspace.company_name + "\n" + in_.workspace.description;
    for (const auto& p : profiles)
      for (const auto& c : p.columns) prompt += c.name + " ";
    out_.prompt_tokens = estimate_tokens(prompt) + static_cast<std::int64_t>(plan.size()) * 40;
    out_.completion_tokens = estimate_tokens(out_.answer);
    out_.elapsed_ms = ms_since(started);
    out_.finished = true;
    return out_;
  }

 private:
  bool send(const json& event) { return emit_(event); }

  // How many words of a name the question uses: the best over the given names.
  int name_match(const std::vector<std::string>& names) const {
    std::vector<std::string> asked;
    for (auto& w : words_of(in_.question)) asked.push_back(stem(w));
    int best = 0;
    for (const auto& name : names) {
      int n = 0;
      for (auto& w : words_of(name)) {
        auto st = stem(w);
        if (st.size() > 1 && st != "data" && st != "file" && std::find(asked.begin(), asked.end(), st) != asked.end()) ++n;
      }
      best = std::max(best, n);
    }
    return best;
  }
  int stored_match() const {
    std::vector<std::string> names;
    for (const auto& s : in_.sources) names.push_back(s.name);
    return name_match(names);
  }
  int described_match(const std::vector<DescribedTable>& tables) const {
    std::vector<std::string> names;
    for (const auto& d : tables) names.push_back(d.name.substr(0, d.name.rfind('.')));
    return name_match(names);
  }

  // A table the client described but did not send: the answer comes from its profile.
  TurnOutput run_described(const std::vector<DescribedTable>& tables, Clock::time_point started) {
    const bool agent = in_.mode == "agent";
    const std::string tool = "read_attachment_profile";
    int limit = std::clamp(in_.max_iterations, 1, 12);
    if (agent) {
      if (!send({{"type", "session.started"},
                 {"conversationId", in_.conversation_id},
                 {"mode", "agent"},
                 {"maxIterations", limit}}))
        return out_;
      if (!send({{"type", "plan.created"},
                 {"tools", json::array({tool})},
                 {"steps", json::array({{{"tool", tool}, {"description", "Read the attached file's profile"}}})},
                 {"maxIterations", limit}}))
        return out_;
      if (!send({{"type", "tool_start"}, {"tool", tool}})) return out_;
      if (!send({{"type", "tool.progress"}, {"tool", tool}, {"status", "running"}, {"ok", true}, {"elapsedMs", 0}})) return out_;
    }
    auto t = Clock::now();
    // The file the question names, else the first one attached.
    const DescribedTable* table = &tables.front();
    auto asked = words_of(in_.question);
    for (const auto& d : tables)
      for (auto& w : words_of(d.name.substr(0, d.name.rfind('.'))))
        if (w.size() > 2 && std::find(asked.begin(), asked.end(), w) != asked.end()) table = &d;
    Source stand_in{"attachment:" + table->name, table->name, "attachment", {}, 0};
    Question q = understand(in_.question, {stand_in}, {described_profile(*table)});
    out_.answer = describe_answer(*table, q);
    if (!in_.preface.empty()) out_.answer = in_.preface + "\n\n" + out_.answer;
    double elapsed = ms_since(t);
    out_.tool_results.push_back({{"tool", tool}, {"ok", true}, {"elapsedMs", elapsed}, {"result", {{"file", table->name}}}});
    out_.sources.push_back({{"name", table->name}, {"id", stand_in.id}, {"type", "attachment"}});
    out_.rich_response = nullptr;
    if (agent) {
      if (!send({{"type", "tool.progress"}, {"tool", tool}, {"status", "completed"}, {"ok", true}, {"elapsedMs", elapsed}}))
        return out_;
      if (!send({{"type", "tool_complete"}, {"tool", tool}, {"success", true}})) return out_;
    }
    for (const auto& piece : text_pieces(out_.answer)) {
      if (in_.piece_delay.count() > 0) std::this_thread::sleep_for(in_.piece_delay);
      if (!send({{"type", "delta"}, {"content", piece}})) return out_;
    }
    if (agent && !send({{"type", "session.completed"}, {"conversationId", in_.conversation_id}})) return out_;
    out_.prompt_tokens = estimate_tokens(in_.question + "\n" + in_.extra_context) + 40;
    out_.completion_tokens = estimate_tokens(out_.answer);
    out_.elapsed_ms = ms_since(started);
    out_.finished = true;
    return out_;
  }

  // When the question leaves a choice open, the agent asks: which of several equally fitting
  // sources it meant, or, for a question the data cannot answer, which answerable one helps.
  json interaction() const {
    const Question& q = a_.question;
    json options = json::array();
    std::string question;
    if (!q.also_fitting.empty() && q.intent != Intent::unknown && q.intent != Intent::context) {
      question = "I used " + a_.source->name + ". Which data source did you mean?";
      options.push_back(in_.question + " (in " + a_.source->name + ")");
      for (std::size_t i : q.also_fitting)
        if (options.size() < 8) options.push_back(in_.question + " (in " + in_.sources[i].name + ")");
    } else if (q.intent == Intent::unknown && a_.source) {
      question = "What would you like to know about " + a_.source->name + "?";
      for (const auto& e : example_questions(a_))
        if (options.size() < 8) options.push_back(e);
    }
    if (options.empty()) return nullptr;
    return {{"kind", "choice"}, {"question", question}, {"options", options}};
  }

  bool run_tool(const std::string& tool, bool agent, std::vector<Finding>& findings) {
    if (agent) {
      if (!send({{"type", "tool_start"}, {"tool", tool}})) return false;
      if (!send({{"type", "tool.progress"}, {"tool", tool}, {"status", "running"}, {"ok", true}, {"elapsedMs", 0}})) return false;
    }
    auto t = Clock::now();
    bool ok = true;
    std::string error;
    json result;
    try {
      result = compute(tool, findings);
    } catch (const std::exception& e) {
      ok = false;
      error = e.what();
    }
    double elapsed = ms_since(t);
    out_.tool_results.push_back({{"tool", tool}, {"ok", ok}, {"elapsedMs", elapsed}, {"result", result}});
    if (!ok) out_.tool_results.back()["error"] = error;
    if (!agent) return true;
    json done = {{"type", "tool.progress"}, {"tool", tool}, {"status", "completed"}, {"ok", ok}, {"elapsedMs", elapsed}};
    if (!ok) done["error"] = error;
    if (!send(done)) return false;
    if (tool == "detect_findings")
      for (const auto& f : findings)
        if (!send({{"type", "finding.created"},
                   {"title", f.title},
                   {"severity", f.severity},
                   {"status", "open"},
                   {"tool", f.tool}}))
          return false;
    return send({{"type", "tool_complete"}, {"tool", tool}, {"success", ok}});
  }

  // Each tool reruns its SQL over the scratch database, so its elapsed time is its own work.
  json compute(const std::string& tool, std::vector<Finding>& findings) {
    const Question& q = a_.question;
    std::size_t src = q.source;
    if (tool == "read_usage")
      return {{"plan", in_.account.plan}, {"tokensUsed", in_.account.tokens_used}, {"tokenLimit", in_.account.token_limit}};
    if (tool == "review_sources") {
      Workbench bench(in_.sources);
      json list = json::array();
      for (std::size_t i = 0; i < in_.sources.size(); ++i)
        list.push_back({{"name", in_.sources[i].name}, {"records", bench.row_count(i)}});
      return {{"sources", list}, {"company", in_.workspace.company_name}};
    }
    Workbench bench(
        std::vector<Source>{in_.sources.begin() + static_cast<long>(src), in_.sources.begin() + static_cast<long>(src) + 1});
    if (!q.filter_column.empty()) bench.keep_only(0, q.filter_column, q.filter_value);
    if (q.year || q.month) bench.keep_period(0, q.date, q.year, q.month);
    if (!q.filter_column.empty() || q.year || q.month) a_.rows = bench.row_count(0);
    if (tool == "count_records") {
      a_.rows = bench.row_count(0);
      for (const auto& c : a_.profile.columns)
        if (c.kind == ColumnKind::date) {
          a_.range = bench.date_range(0, c.name);
          break;
        }
      return {{"records", a_.rows}};
    }
    if (tool == "count_distinct_values") {
      a_.distinct = bench.distinct_count(0, q.group);
      a_.groups = bench.by_group(0, q.group, {}, Agg::count);
      return {{"column", q.group}, {"distinct", a_.distinct}};
    }
    if (tool == "rank_groups" || tool == "aggregate_by_group") {
      a_.groups = bench.by_group(0, q.group, q.measure, q.measure.empty() ? Agg::count : q.agg);
      a_.groups_total = 0;
      for (const auto& g : a_.groups) a_.groups_total += g.value;
      return {{"groups", a_.groups.size()}, {"total", a_.groups_total}};
    }
    if (tool == "measure_statistics") {
      a_.stats = bench.stats(0, q.measure);
      for (const auto& c : a_.profile.columns)
        if (c.kind == ColumnKind::date) {
          a_.range = bench.date_range(0, c.name);
          break;
        }
      return {{"sum", a_.stats.sum}, {"average", a_.stats.avg}, {"count", a_.stats.count}};
    }
    if (tool == "trend_over_time") {
      a_.periods = bench.by_period(0, q.date, q.measure, q.measure.empty() ? Agg::count : q.agg, q.grain);
      return {{"periods", a_.periods.size()}};
    }
    if (tool == "check_trend") {
      std::string date;
      for (const auto& c : a_.profile.columns)
        if (c.kind == ColumnKind::date) {
          date = c.name;
          break;
        }
      a_.periods = bench.by_period(0, date, q.measure, q.measure.empty() ? Agg::count : Agg::sum, Grain::month);
      if (q.intent == Intent::total) a_.stats = bench.stats(0, q.measure);
      return {{"periods", a_.periods.size()}};
    }
    if (tool == "summarise_source") {
      a_.range.reset();
      a_.measures.clear();
      a_.dimensions.clear();
      for (const auto& c : a_.profile.columns) {
        if (c.kind == ColumnKind::number && a_.measures.size() < 4) a_.measures.emplace_back(c.name, bench.stats(0, c.name));
        if (c.kind == ColumnKind::text && c.distinct > 1 && c.distinct <= 30 && a_.dimensions.size() < 3)
          a_.dimensions.emplace_back(c.name, bench.by_group(0, c.name, {}, Agg::count));
        if (c.kind == ColumnKind::date && !a_.range) a_.range = bench.date_range(0, c.name);
      }
      // What needs attention: how the main measure splits over the first grouping column and how
      // it moves month by month.
      Question& focus = a_.question;
      focus.measure = default_measure(a_.profile);
      for (const auto& c : a_.profile.columns)
        if (c.kind == ColumnKind::text && c.distinct > 1 && c.distinct <= 30 && focus.group.empty()) focus.group = c.name;
      if (!focus.group.empty()) {
        a_.groups = bench.by_group(0, focus.group, focus.measure, focus.measure.empty() ? Agg::count : Agg::sum);
        a_.groups_total = 0;
        for (const auto& g : a_.groups) a_.groups_total += g.value;
      }
      for (const auto& c : a_.profile.columns)
        if (c.kind == ColumnKind::date) {
          a_.periods = bench.by_period(0, c.name, focus.measure, focus.measure.empty() ? Agg::count : Agg::sum, Grain::month);
          break;
        }
      if (focus.measure.empty()) focus.agg = Agg::count;
      return {{"columns", a_.profile.columns.size()}, {"records", a_.rows}};
    }
    if (tool == "detect_findings") {
      findings = detect_findings(a_, tool);
      return {{"findings", findings.size()}};
    }
    throw std::logic_error("unknown tool " + tool);
  }

  const TurnInput& in_;
  const Emit& emit_;
  Analysis a_;
  TurnOutput out_;
};

}  // namespace

TurnOutput run_turn(const TurnInput& input, const Emit& emit) {
  if (asks_for_report(input.question)) return run_report_turn(input, emit);
  return Turn(input, emit).run();
}

}  // namespace velmora::agent
