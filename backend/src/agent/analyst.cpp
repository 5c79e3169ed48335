#include "agent/analyst.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <thread>

#include "agent/answer.hpp"
#include "agent/described.hpp"
#include "agent/format.hpp"
#include "agent/question.hpp"
#include "agent/tools.hpp"

namespace velmora::agent {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  // Rounded up: a step that took a few microseconds still took time (0 reads as never run).
  return std::ceil(ms * 100.0) / 100.0;
}

// Data with one row per month, each dated the 1st, covers its last month whole: June's row is
// June's figure, not the first of June alone. The range's end is then that month's last day.
void cover_whole_months(const Workbench& bench, std::size_t source, const std::string& date,
                        std::optional<std::pair<std::string, std::string>>& range) {
  if (!range || !range->first.ends_with("-01") || !range->second.ends_with("-01") || range->second.size() != 10) return;
  const auto days = bench.by_period(source, date, {}, Agg::count, Grain::day);
  if (days.size() < 3 || std::any_of(days.begin(), days.end(), [](const Period& p) { return !p.label.ends_with("-01"); })) return;
  std::tm tm{};
  tm.tm_year = std::stoi(range->second.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(range->second.substr(5, 2));  // the next month's day 0: this month's last
  tm.tm_hour = 12;
  std::time_t t = timegm(&tm);
  gmtime_r(&t, &tm);
  char end[16];
  std::strftime(end, sizeof end, "%Y-%m-%d", &tm);
  range->second = end;
}

struct Step {
  std::string tool;
  std::string description;
};

Step step(const std::string& tool, const Question& q) {
  const Tool* t = find_tool(tool);
  return {tool, t && t->description ? t->description(q) : tool};
}

// The tool that answers a question of each kind: a tool that claims it, else the intent's own.
std::string main_tool(const TurnInput& in, const Question& q) {
  for (const auto& t : tools())
    if (t.claims && t.claims(in, q)) return t.name;
  switch (q.intent) {
    case Intent::count_rows:
      return "count_records";
    case Intent::count_distinct:
      return "count_distinct_values";
    case Intent::top_values:
      return "rank_groups";
    case Intent::group_agg:
      return "aggregate_by_group";
    case Intent::total:
      return "measure_statistics";
    case Intent::trend:
      return "trend_over_time";
    case Intent::compare_periods:
      return "compare_periods";
    case Intent::explain:
      return "explain_change";
    case Intent::advice:
      return "recommend_actions";
    case Intent::summary:
      return "summarise_source";
    case Intent::account:
      return "read_usage";
    case Intent::context:
    case Intent::action:
    case Intent::no_data:
    case Intent::unknown:
      break;
  }
  return "review_sources";
}

// The plan, longest first; the step limit cuts it from the least needed step on.
std::vector<Step> make_plan(const std::string& main_name, const Question& q, const Profile* profile, int limit) {
  std::vector<Step> steps;
  Step main = step(main_name, q);
  const bool claimed = find_tool(main_name) && find_tool(main_name)->claims;
  bool data = !claimed && q.intent != Intent::explain && q.intent != Intent::advice && q.intent != Intent::no_data &&
              q.intent != Intent::context && q.intent != Intent::unknown && q.intent != Intent::account &&
              q.intent != Intent::action;
  bool side_trend =
      !claimed && (q.intent == Intent::top_values || q.intent == Intent::group_agg || q.intent == Intent::total) && profile &&
      std::any_of(profile->columns.begin(), profile->columns.end(), [](const Column& c) { return c.kind == ColumnKind::date; });
  // Priority: the answering tool, then the look at the sources, the findings and the trend check.
  std::vector<Step> by_priority = {main};
  if (main.tool != "review_sources") by_priority.push_back(step("review_sources", q));
  if (data) by_priority.push_back(step("detect_findings", q));
  if (side_trend) by_priority.push_back(step("check_trend", q));
  by_priority.resize(std::min<std::size_t>(by_priority.size(), static_cast<std::size_t>(std::max(limit, 1))));
  // Run order: sources first, then the answer, the trend, the findings.
  for (const char* name : {"review_sources", main.tool.c_str(), "check_trend", "detect_findings"})
    for (const auto& s : by_priority)
      if (s.tool == name && std::none_of(steps.begin(), steps.end(), [&](const Step& x) { return x.tool == s.tool; }))
        steps.push_back(s);
  return steps;
}

// "I read "prodcut" as Product." ahead of an answer that used a corrected name.
std::string corrections(const Question& q) {
  if (q.corrected.empty()) return {};
  std::string text = "I read ";
  for (std::size_t i = 0; i < q.corrected.size(); ++i) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal prepended to a temporary.
    if (i) text += i + 1 == q.corrected.size() ? " and " : ", ";
    text += '"';
    text += md_cell(q.corrected[i].first);
    text += "\" as ";
    text += md_cell(q.corrected[i].second);
  }
  return text + ".\n\n";
}

class Turn {
 public:
  Turn(const TurnInput& in, const Emit& emit) : in_(in), emit_(emit), agent_(in.mode == "agent") {}

  TurnOutput run() {
    auto started = Clock::now();
    if (!send({{"type", "thinking"}})) return out_;
    auto described = attached_descriptions(in_.extra_context);
    // A table attached to this turn comes first, unless the question names a stored source better.
    if (!described.empty() && described_match(described) >= stored_match()) return run_described(described, started);
    // Loading and profiling are the reading every answer starts with.
    bench_.emplace(in_.sources);
    Workbench& bench = *bench_;
    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < in_.sources.size(); ++i) profiles.push_back(bench.profile(i));
    a_.question = understand(in_.question, in_.sources, profiles);
    for (std::size_t i = 0; i < in_.sources.size(); ++i) a_.all_sources.emplace_back(&in_.sources[i], profiles[i].rows);
    if (!in_.sources.empty()) {
      a_.source = &in_.sources[a_.question.source];
      a_.profile = profiles[a_.question.source];
      a_.rows = a_.profile.rows;
    }
    // Periods are read against the data's own dates: "last month" is the latest month it has.
    if (a_.source) {
      std::string date = a_.question.date;
      for (const auto& c : a_.profile.columns)
        if (date.empty() && c.kind == ColumnKind::date) date = c.name;
      if (!date.empty()) a_.data_range = bench.date_range(a_.question.source, date);
      if (!date.empty()) cover_whole_months(bench, a_.question.source, date, a_.data_range);
      if (!a_.question.periods.empty() && a_.question.intent != Intent::compare_periods && a_.question.intent != Intent::explain)
        resolve_periods(a_.question, a_.data_range);
      // With several date columns the answer says which one the period is of.
      int dates = 0;
      for (const auto& c : a_.profile.columns) dates += c.kind == ColumnKind::date;
      if (dates > 1 && !a_.question.period_label.empty())
        a_.question.period_label = a_.question.date + " " + a_.question.period_label;
      // "above the average": the average over the rows asked about, that bound itself aside.
      Question& q = a_.question;
      for (auto& f : q.filters)
        if (f.to_average) {
          std::vector<Filter> others;
          for (const auto& g : q.filters)
            if (!g.to_average) others.push_back(g);
          auto src = bench.narrow(q.source, others, q.from_day.empty() ? std::string() : q.date, q.from_day, q.to_day);
          (f.op == Filter::Op::gt ? f.low : f.high) = bench.stats(src, f.column).avg;
        }
    }
    const std::string main = main_tool(in_, a_.question);
    auto plan = make_plan(main, a_.question, a_.source ? &a_.profile : nullptr, agent_ ? limit() : 12);
    std::vector<Finding> findings;
    if (!open_session(plan) || !run_plan(plan, findings)) return out_;
    // In chat mode the single pass still says what stands out, without the separate events.
    if (!agent_ && std::none_of(plan.begin(), plan.end(), [](const Step& s) { return s.tool == "detect_findings"; }))
      findings = detect_findings(a_, main);

    Composed composed = a_.answer ? *a_.answer : compose(a_, in_, findings);
    composed.text = corrections(a_.question) + composed.text;
    if (!a_.question.period_complete && a_.data_range && !a_.answer)
      composed.text += "\n\n*" + md_cell(a_.question.period_label) + " is not complete in the data, which runs to " +
                       a_.data_range->second + ": the figures cover part of it only.*";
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
    for (const auto& extra : a_.extra_sources) out_.sources.push_back(extra);
    out_.report = a_.report;

    std::string prompt =
        in_.question + "\n" + in_.extra_context + "\n" + in_.workspace.company_name + "\n" + in_.workspace.description;
    for (const auto& p : profiles)
      for (const auto& c : p.columns) prompt += c.name + " ";
    // A tool that wrote the whole answer has nothing left to ask.
    return finish(composed.text, estimate_tokens(prompt) + static_cast<std::int64_t>(plan.size()) * 40, started,
                  !a_.answer.has_value());
  }

 private:
  bool send(const json& event) { return emit_(event); }
  int limit() const { return std::clamp(in_.max_iterations, 1, 12); }

  // Agent mode opens with the session and its plan; chat mode sends neither.
  bool open_session(const std::vector<Step>& plan) {
    if (!agent_) return true;
    json tools = json::array(), steps = json::array();
    for (const auto& s : plan) {
      tools.push_back(s.tool);
      steps.push_back({{"tool", s.tool}, {"description", s.description}});
    }
    return send({{"type", "session.started"},
                 {"conversationId", in_.conversation_id},
                 {"mode", "agent"},
                 {"maxIterations", limit()}}) &&
           send({{"type", "plan.created"}, {"tools", tools}, {"steps", steps}, {"maxIterations", limit()}});
  }

  bool run_plan(const std::vector<Step>& plan, std::vector<Finding>& findings) {
    for (const auto& s : plan) {
      if (!run_tool(s.tool, findings)) return false;
      // The steps are shown at a readable pace too, like the text: a step of a few milliseconds
      // would otherwise flash past before the answer replaces the progress rows.
      if (agent_ && in_.piece_delay.count() > 0) std::this_thread::sleep_for(in_.piece_delay * 10);
    }
    return true;
  }

  // The answer after the preface, streamed in pieces; in agent mode a question put back (when
  // `may_ask`) and the session's end.
  TurnOutput finish(const std::string& text, std::int64_t prompt_tokens, Clock::time_point started, bool may_ask) {
    out_.answer = in_.preface.empty() ? text : in_.preface + "\n\n" + text;
    for (const auto& piece : text_pieces(out_.answer)) {
      if (in_.piece_delay.count() > 0) std::this_thread::sleep_for(in_.piece_delay);
      if (!send({{"type", "delta"}, {"content", piece}})) return out_;
    }
    if ((agent_ && may_ask) || !a_.interaction.is_null()) {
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
    if (agent_ && !send({{"type", "session.completed"}, {"conversationId", in_.conversation_id}})) return out_;
    out_.prompt_tokens = prompt_tokens;
    out_.completion_tokens = estimate_tokens(out_.answer);
    out_.elapsed_ms = ms_since(started);
    out_.finished = true;
    return out_;
  }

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
    // The file the question names, else the first one attached.
    const DescribedTable* table = &tables.front();
    auto asked = words_of(in_.question);
    for (const auto& d : tables)
      for (auto& w : words_of(d.name.substr(0, d.name.rfind('.'))))
        if (w.size() > 2 && std::find(asked.begin(), asked.end(), w) != asked.end()) table = &d;
    Source stand_in{"attachment:" + table->name, table->name, "attachment", {}, 0};
    a_.attached = table;
    a_.question = understand(in_.question, {stand_in}, {described_profile(*table)});
    std::vector<Step> plan = {step("read_attachment_profile", a_.question)};
    std::vector<Finding> findings;
    if (!open_session(plan) || !run_plan(plan, findings)) return out_;
    out_.sources.push_back({{"name", table->name}, {"id", stand_in.id}, {"type", "attachment"}});
    out_.rich_response = nullptr;
    return finish(a_.answer ? a_.answer->text : std::string(), estimate_tokens(in_.question + "\n" + in_.extra_context) + 40,
                  started, false);
  }

  // When the question leaves a choice open, the agent asks: which of several equally fitting
  // sources it meant, or, for a question the data cannot answer, which answerable one helps.
  json interaction() const {
    if (!a_.interaction.is_null()) return a_.interaction;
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

  // One tool through the table, with its start, progress and end events in agent mode. A figure
  // another tool of the turn already computed is reused, so a step can take only microseconds.
  bool run_tool(const std::string& name, std::vector<Finding>& findings) {
    if (agent_) {
      if (!send({{"type", "tool_start"}, {"tool", name}})) return false;
      if (!send({{"type", "tool.progress"}, {"tool", name}, {"status", "running"}, {"ok", true}, {"elapsedMs", 0}})) return false;
    }
    auto t = Clock::now();
    bool ok = true;
    std::string error;
    json result;
    try {
      const Tool* tool = find_tool(name);
      if (!tool) throw std::logic_error("unknown tool " + name);
      if (!bench_) bench_.emplace(std::vector<Source>{});
      ToolContext context{in_, a_, findings, *bench_};
      result = tool->run(context);
    } catch (const std::exception& e) {
      ok = false;
      error = e.what();
    }
    double elapsed = ms_since(t);
    out_.tool_results.push_back({{"tool", name}, {"ok", ok}, {"elapsedMs", elapsed}, {"result", result}});
    if (!ok) out_.tool_results.back()["error"] = error;
    if (!agent_) return true;
    json done = {{"type", "tool.progress"}, {"tool", name}, {"status", "completed"}, {"ok", ok}, {"elapsedMs", elapsed}};
    if (!ok) done["error"] = error;
    if (!send(done)) return false;
    if (name == "detect_findings")
      for (const auto& f : findings)
        if (!send({{"type", "finding.created"},
                   {"title", f.title},
                   {"severity", f.severity},
                   {"status", "open"},
                   {"tool", f.tool}}))
          return false;
    return send({{"type", "tool_complete"}, {"tool", name}, {"success", ok}});
  }

  const TurnInput& in_;
  const Emit& emit_;
  const bool agent_;
  std::optional<Workbench> bench_;  // every source of the turn, loaded once
  Analysis a_;
  TurnOutput out_;
};

}  // namespace

TurnOutput run_turn(const TurnInput& input, const Emit& emit) {
  return input.model ? run_model_turn(input, emit) : Turn(input, emit).run();
}

}  // namespace velmora::agent
