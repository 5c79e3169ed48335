#include "base/logging.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>

namespace velmora::logging {
namespace {

struct Sink {
  std::mutex mutex;
  std::filesystem::path dir;
  std::size_t max_bytes = kMaxFileBytes;
  int kept = kKeptFiles;
  std::ofstream file;
  std::size_t size = 0;
  bool to_file = false;
};

Sink& sink() {
  static Sink s;
  return s;
}

const char* name_of(Level level) {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

std::filesystem::path file_at(const Sink& s, int index) {
  auto name = std::string("velmora-agent.log");
  if (index > 0) name.append(".").append(std::to_string(index));
  return s.dir / name;
}

void open_current(Sink& s) {
  std::error_code ec;
  s.file.close();
  s.file.open(file_at(s, 0), std::ios::app | std::ios::binary);
  s.size = std::filesystem::exists(file_at(s, 0), ec) ? std::filesystem::file_size(file_at(s, 0), ec) : 0;
  s.to_file = s.file.good();
}

// Shift velmora-agent.log -> .1 -> .2 ...; the oldest beyond `kept` is dropped.
void rotate(Sink& s) {
  std::error_code ec;
  s.file.close();
  std::filesystem::remove(file_at(s, s.kept), ec);
  for (int i = s.kept - 1; i >= 0; --i) {
    if (std::filesystem::exists(file_at(s, i), ec)) std::filesystem::rename(file_at(s, i), file_at(s, i + 1), ec);
  }
  open_current(s);
}

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

void init(const std::filesystem::path& dir, std::size_t max_bytes, int kept) {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  s.dir = dir;
  s.max_bytes = max_bytes;
  s.kept = kept < 1 ? 1 : kept;
  open_current(s);
}

void write(Level level, std::string_view message) {
  auto& s = sink();
  std::string line = timestamp() + " [" + name_of(level) + "] " + std::string(message) + "\n";
  std::lock_guard lock(s.mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (!s.to_file) return;
  // A single record never makes a file exceed the limit, except a record longer than the limit.
  if (s.size > 0 && s.size + line.size() > s.max_bytes) rotate(s);
  if (line.size() > s.max_bytes) line = line.substr(0, s.max_bytes - 1) + "\n";
  s.file << line;
  s.file.flush();
  s.size += line.size();
}

void shutdown() {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  s.file.close();
  s.to_file = false;
}

}  // namespace velmora::logging
