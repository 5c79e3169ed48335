/*
 * Answers a report request as a stream of events and collects the same result in a TurnOutput.
 * Agent mode announces the session, the plan and the progress of each step; other modes run the
 * same steps without those events. The written report then becomes the answer text, which goes out
 * in small pieces, and the token and time figures are filled in last. Whenever emit returns false
 * the turn stops there and returns what it has, so `finished` is set only after the last event got
 * through.
 */
#include "agent/report_turn.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "agent/format.hpp"
#include "agent/report.hpp"

namespace velmora::agent {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  // Scaling by 100 around the rounding leaves two decimals: 1.23456 ms becomes 1.23.
  return std::round(std::chrono::duration<double, std::milli>(Clock::now() - t).count() * 100.0) / 100.0;
}

}  // namespace

TurnOutput run_report_turn(const TurnInput& in, const Emit& emit) {
  TurnOutput out;
  auto started = Clock::now();
  const bool agent = in.mode == "agent";
  // A limit of 1 or less leaves just the write_report step; anything above 12 counts as 12.
  int limit = std::clamp(in.max_iterations, 1, 12);
  if (!emit({{"type", "thinking"}})) return out;
  // The report itself is the step that cannot be cut; the look at the sources goes first when
  // the step limit leaves room for it.
  std::vector<std::pair<std::string, std::string>> plan;
  if (limit >= 2) plan.emplace_back("review_sources", "Look at the workspace's data sources");
  plan.emplace_back("write_report", "Measure the period against the one before and write the report");
  if (agent) {
    json tools = json::array(), steps = json::array();
    for (const auto& [tool, description] : plan) {
      tools.push_back(tool);
      steps.push_back({{"tool", tool}, {"description", description}});
    }
    if (!emit({{"type", "session.started"}, {"conversationId", in.conversation_id}, {"mode", "agent"}, {"maxIterations", limit}}))
      return out;
    if (!emit({{"type", "plan.created"}, {"tools", tools}, {"steps", steps}, {"maxIterations", limit}})) return out;
  }
  WrittenReport written;
  for (const auto& [tool, description] : plan) {
    if (agent && (!emit({{"type", "tool_start"}, {"tool", tool}}) ||
                  !emit({{"type", "tool.progress"}, {"tool", tool}, {"status", "running"}, {"ok", true}, {"elapsedMs", 0}})))
      return out;
    auto t = Clock::now();
    json result;
    if (tool == "review_sources") {
      json list = json::array();
      for (const auto& s : in.sources) list.push_back({{"name", s.name}, {"records", s.rows.size()}});
      result = {{"sources", list}};
    } else {
      written = write_report(in.question, in.sources);
      result = {{"source", written.source_name}, {"records", written.records}, {"saved", !written.report.is_null()}};
    }
    double elapsed = ms_since(t);
    // Recorded in every mode, unlike the progress events around it.
    out.tool_results.push_back({{"tool", tool}, {"ok", true}, {"elapsedMs", elapsed}, {"result", result}});
    if (agent &&
        (!emit({{"type", "tool.progress"}, {"tool", tool}, {"status", "completed"}, {"ok", true}, {"elapsedMs", elapsed}}) ||
         !emit({{"type", "tool_complete"}, {"tool", tool}, {"success", true}})))
      return out;
  }
  out.report = written.report;
  out.answer = written.markdown;
  if (!written.report.is_null())
    out.answer += "\n\nI saved this report to **Reports** as \u201c" + written.report.value("title", "") + "\u201d.";
  if (!in.preface.empty()) out.answer = in.preface + "\n\n" + out.answer;
  if (!written.source_name.empty())
    for (const auto& s : in.sources)
      if (s.name == written.source_name) {
        // `records` here is the row count of the whole source, while the step result above carries
        // the rows of the period. The first source with the matching name is taken.
        out.sources.push_back({{"name", s.name}, {"id", s.id}, {"type", s.type}, {"records", s.rows.size()}});
        break;
      }
  out.rich_response = nullptr;
  for (const auto& piece : text_pieces(out.answer)) {
    // The pause comes before each piece, the first included, and a delay of zero skips it.
    if (in.piece_delay.count() > 0) std::this_thread::sleep_for(in.piece_delay);
    if (!emit({{"type", "delta"}, {"content", piece}})) return out;
  }
  if (agent && !emit({{"type", "session.completed"}, {"conversationId", in.conversation_id}})) return out;
  // An estimate: the text, 40 tokens for each planned step and, below, a tenth of each source's
  // rows. Two steps over one source of 1005 rows add 80 + 100 to the text's share.
  out.prompt_tokens =
      estimate_tokens(in.question + "\n" + in.workspace.company_name) + static_cast<std::int64_t>(plan.size()) * 40;
  for (const auto& s : in.sources) out.prompt_tokens += static_cast<std::int64_t>(s.rows.size()) / 10;
  out.completion_tokens = estimate_tokens(out.answer);
  out.elapsed_ms = ms_since(started);
  out.finished = true;
  return out;
}

}  // namespace velmora::agent
