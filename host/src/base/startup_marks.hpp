#pragma once
// Points the start-up reached, by wall clock, for start-up measurements: the log line that says
// the first screen is drawn carries them, so a benchmark can tell where a start's time went.

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::startup {

/// Notes that the start reached `name` now (milliseconds of the wall clock); the first time counts.
void mark(const std::string& name);

/// The points noted so far: name -> milliseconds of the wall clock.
nlohmann::json marks();

}  // namespace velmora::startup
