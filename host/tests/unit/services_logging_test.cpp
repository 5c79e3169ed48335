// The host log: files never pass 40,000 bytes, rotate through a fixed number of files, and
// keep the newest records.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/logging.hpp"

namespace fs = std::filesystem;
namespace logging = velmora::logging;

namespace {

std::string read(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

TEST(Logging, RotatesAtFortyThousandBytes) {
  auto dir = fs::temp_directory_path() / ("velmora-log-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  logging::init(dir);
  std::string filler(180, 'm');
  for (int i = 0; i < 3000; ++i) logging::info("record " + std::to_string(i) + " " + filler);
  logging::warn("the last record");
  logging::shutdown();

  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++files;
    EXPECT_LE(fs::file_size(entry.path()), logging::kMaxFileBytes) << entry.path();
    if (entry.path().filename() != "velmora-agent.log")  // rotated files were filled, not split early
      EXPECT_GT(fs::file_size(entry.path()), logging::kMaxFileBytes - 400) << entry.path();
  }
  EXPECT_EQ(files, logging::kKeptFiles + 1);
  auto current = read(dir / "velmora-agent.log");
  EXPECT_NE(current.find("[WARN] the last record"), std::string::npos);
  // The oldest records were dropped, the ones just before the current file are in ".1".
  EXPECT_EQ(read(dir / ("velmora-agent.log." + std::to_string(logging::kKeptFiles))).find("record 0 "), std::string::npos);
  EXPECT_NE(read(dir / "velmora-agent.log.1").find("record 2"), std::string::npos);

  // After a restart the current file is continued, still within the limit.
  logging::init(dir);
  for (int i = 0; i < 300; ++i) logging::info("after restart " + filler);
  logging::shutdown();
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_LE(fs::file_size(entry.path()), logging::kMaxFileBytes);
  fs::remove_all(dir);
}

TEST(Logging, AnOversizedRecordIsCutToTheLimit) {
  auto dir = fs::temp_directory_path() / ("velmora-log-big-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  logging::init(dir);
  logging::info(std::string(100'000, 'z'));
  logging::shutdown();
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_LE(fs::file_size(entry.path()), logging::kMaxFileBytes);
  fs::remove_all(dir);
}

}  // namespace
