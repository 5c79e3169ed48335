#pragma once
// The host's own log: standard output plus rotating files in the user's log directory.
// The page cannot write here (the permission set refuses log.write).

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmora::logging {

enum class Level { debug, info, warn, error };

inline constexpr std::size_t kMaxFileBytes = 40'000;
inline constexpr int kKeptFiles = 5;

/// Starts writing to DIR/velmora-agent.log (rotated to .1 ... .N). Without init, only stdout.
void init(const std::filesystem::path& dir, std::size_t max_bytes = kMaxFileBytes, int kept = kKeptFiles);
void write(Level level, std::string_view message);
void shutdown();

inline void debug(std::string_view m) { write(Level::debug, m); }
inline void info(std::string_view m) { write(Level::info, m); }
inline void warn(std::string_view m) { write(Level::warn, m); }
inline void error(std::string_view m) { write(Level::error, m); }

}  // namespace velmora::logging
