#include "base/startup_marks.hpp"

#include <chrono>
#include <mutex>

namespace velmora::startup {
namespace {

std::mutex guard;
nlohmann::json noted = nlohmann::json::object();

}  // namespace

void mark(const std::string& name) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::lock_guard<std::mutex> lock(guard);
  if (!noted.contains(name)) noted[name] = now.count();
}

nlohmann::json marks() {
  std::lock_guard<std::mutex> lock(guard);
  return noted;
}

}  // namespace velmora::startup
