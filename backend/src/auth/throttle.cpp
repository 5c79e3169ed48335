#include "auth/throttle.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::auth {

namespace {
std::string account_key(const std::string& email) {
  std::string key = "account:";
  for (unsigned char c : email) key.push_back(static_cast<char>(std::tolower(c)));
  return key;
}
}  // namespace

long SigninThrottle::wait_of(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.blocked_until - now()).count();
  if (left > 0) return (left + 999) / 1000;  // rounded up: "try again in 0 seconds" would be wrong
  if (now() - it->second.last > kWindow) entries_.erase(it);
  return 0;
}

void SigninThrottle::count(const std::string& key, int threshold) {
  Entry& e = entries_[key];
  if (now() - e.last > kWindow) e.failures = 0;
  e.last = now();
  if (++e.failures < threshold) return;
  int doublings = std::min(e.failures - threshold, 5);
  e.blocked_until = now() + std::min<Clock::duration>(kFirstWait * (1 << doublings), kLongestWait);
}

long SigninThrottle::wait_seconds(const std::string& account, const std::string& client) {
  std::lock_guard lock(mutex_);
  // Expired entries are dropped as they are read, and the map is swept when it grows, so a
  // stream of made-up addresses cannot grow it without bound.
  if (entries_.size() > 100000) std::erase_if(entries_, [this](const auto& kv) { return now() - kv.second.last > kWindow; });
  return std::max(wait_of(account_key(account)), wait_of("client:" + client));
}

void SigninThrottle::failed(const std::string& account, const std::string& client) {
  std::lock_guard lock(mutex_);
  count(account_key(account), kAccountFailures);
  count("client:" + client, kClientFailures);
}

void SigninThrottle::succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  entries_.erase(account_key(account));
}

}  // namespace velmora::auth
