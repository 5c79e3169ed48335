/*
 * Keeps a JSON object in memory and mirrors it to a file. Changes to a Store alter data_ first and
 * then go through changed(), which saves the whole object when auto-save is on. Saving relies on
 * write_file_atomically, so a reader of the path finds a complete file. A new Store holds only its
 * defaults until reload() is called, and store_file turns a caller's name into a path below the
 * stores folder.
 */
#include "services/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace velmora::services {
namespace {

Error io_error(const std::string& what) { return Error{ErrorCode::io, what + ": " + std::strerror(errno)}; }

bool write_all(int fd, std::string_view bytes) {
  // write() may take only part of the buffer, so the loop drops what was written and goes on; a
  // signal interruption (EINTR) is simply retried.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  auto tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1'000'000'000);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return io_error("cannot create " + tmp.string());
  // The data must reach the disk before the rename, or a crash could leave the new name pointing
  // at incomplete contents.
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  // close() and unlink() can overwrite errno, so the first failure's value is kept and put back
  // for io_error.
  int saved = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // When writing succeeded, the failure came from rename(), so its errno replaces the saved one.
    if (ok) saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return io_error("cannot write " + path.string());
  }
  // Make the rename itself durable.
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Unit{};
}

Result<std::filesystem::path> store_file(const std::filesystem::path& stores_dir, std::string_view name) {
  if (name.empty() || name.size() > 200) return Error{ErrorCode::refused, "invalid store path"};
  std::filesystem::path rel;
  std::size_t start = 0;
  // The <= lets a trailing slash be seen: for "a/" the second round starts at 2, equal to the
  // size, finds an empty segment and refuses the name.
  while (start <= name.size()) {
    auto end = name.find('/', start);
    std::string_view seg = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg.empty() || seg == "." || seg == "..") return Error{ErrorCode::refused, "invalid store path"};
    for (char c : seg) {
      bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
      if (!ok) return Error{ErrorCode::refused, "invalid store path"};
    }
    rel /= std::string(seg);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return stores_dir / rel;
}

// data_ is copied from defaults_, so defaults_ must stay declared before it in the class. Defaults
// that are not an object become an empty one.
Store::Store(std::filesystem::path file, nlohmann::json defaults, bool auto_save)
    : file_(std::move(file)),
      defaults_(defaults.is_object() ? std::move(defaults) : nlohmann::json::object()),
      data_(defaults_),
      auto_save_(auto_save) {}

Result<Unit> Store::reload() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (std::filesystem::exists(file_, ec)) return Error{ErrorCode::io, "cannot read " + file_.string()};
    data_ = defaults_;
    return Unit{};
  }
  std::stringstream buf;
  buf << in.rdbuf();
  // The false argument makes the parser return a discarded value instead of throwing. data_ is
  // replaced only after both checks, so a failed reload keeps the current contents.
  auto parsed = nlohmann::json::parse(buf.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Error{ErrorCode::io, "store file is damaged: " + file_.string()};
  data_ = std::move(parsed);
  return Unit{};
}

Result<Unit> Store::save() const { return write_file_atomically(file_, data_.dump()); }

Result<Unit> Store::changed() {
  if (!auto_save_) return Unit{};
  return save();
}

const nlohmann::json* Store::get(const std::string& key) const {
  auto it = data_.find(key);
  return it == data_.end() ? nullptr : &*it;
}

std::size_t stored_size(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

Result<Unit> Store::set(const std::string& key, nlohmann::json value) {
  // The value counts as JSON text, quotes included: key "a" with value "x" is 1 + 3 = 4 bytes.
  const std::size_t value_bytes = key.size() + stored_size(value);
  if (value_bytes > kMaxValueBytes) {
    return Error{ErrorCode::too_large, "value too large for the store: " + std::to_string(value_bytes) + " bytes, at most " +
                                           std::to_string(kMaxValueBytes)};
  }
  std::optional<nlohmann::json> previous;
  // Moving the old value out avoids a copy; it is put back if the store turns out too large. An
  // empty `previous` means the key was new, so undoing the change erases it.
  if (auto it = data_.find(key); it != data_.end()) previous = std::move(*it);
  data_[key] = std::move(value);
  if (const std::size_t store_bytes = stored_size(data_); store_bytes > kMaxStoreBytes) {
    if (previous) data_[key] = std::move(*previous);
    else data_.erase(key);
    return Error{ErrorCode::too_large,
                 "the store would grow to " + std::to_string(store_bytes) + " bytes, at most " + std::to_string(kMaxStoreBytes)};
  }
  return changed();
}

Result<bool> Store::remove(const std::string& key) {
  bool existed = data_.erase(key) > 0;
  // Removing an absent key changes nothing, so it does not rewrite the file.
  if (existed) {
    auto r = changed();
    if (!r) return r.error();
  }
  return existed;
}

Result<Unit> Store::clear() {
  // Unlike reset(), this leaves the store empty even when it has defaults.
  data_ = nlohmann::json::object();
  return changed();
}

Result<Unit> Store::reset() {
  data_ = defaults_;
  return changed();
}

}  // namespace velmora::services
