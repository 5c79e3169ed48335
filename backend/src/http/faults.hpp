#pragma once
// Faults set by `velmora-backend admin fault ...`: a path (and optionally a method) answers with
// a chosen status and code, for a number of requests or until cleared.
#include <optional>
#include <string>

#include "app/app.hpp"

namespace velmora::http {

struct Fault {
  int status;
  std::string code;
  std::string message;
};

/// The fault for this request, if one is set; uses up one of its remaining answers.
std::optional<Fault> take_fault(App& app, const std::string& method, const std::string& path);

}  // namespace velmora::http
