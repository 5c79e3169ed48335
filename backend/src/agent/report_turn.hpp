#pragma once
// A chat turn that asks for a report: the report is written from the workspace's rows and put
// into the answer; the caller saves `TurnOutput::report`.
#include "agent/analyst.hpp"

namespace velmora::agent {

TurnOutput run_report_turn(const TurnInput& input, const Emit& emit);

}  // namespace velmora::agent
