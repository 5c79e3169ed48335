// The report-writing ability as an analyst tool: it takes every turn that asks for a report and
// hands the written report on, so the chat saves it with the answer.
#include "agent/report.hpp"
#include "agent/tools.hpp"

namespace velmora::agent {

VELMORA_ANALYST_TOOL(
    {"write_report",
     [](const Question&) { return std::string("Measure the period against the one before and write the report"); },
     [](ToolContext& t) -> json {
       auto written = write_report(t.in.question, t.in.sources);
       std::string text = written.markdown;
       if (!written.report.is_null())
         text += "\n\nI saved this report to **Reports** as \u201c" + written.report.value("title", "") + "\u201d.";
       t.a.answer = Composed{text, nullptr};
       t.a.report = written.report;
       return {{"source", written.source_name}, {"records", written.records}, {"saved", !written.report.is_null()}};
     },
     [](const TurnInput& in, const Question&) { return asks_for_report(in.question); }});

}  // namespace velmora::agent
