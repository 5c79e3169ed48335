#pragma once
// Failed sign-ins, counted per account and per client address. Past a few failures the next
// attempts wait, for a time that doubles with each further failure up to a quarter of an hour:
// guessing slows to a crawl while the owner, at worst, waits that long. Kept in memory: a
// restart forgives, which costs a guesser nothing it could not get by waiting.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace velmora::auth {

class SigninThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kAccountFailures = 5;  // failures before an account's attempts wait
  static constexpr int kClientFailures = 30;  // failures before a client's attempts wait
  static constexpr std::chrono::seconds kFirstWait{30};
  static constexpr std::chrono::seconds kLongestWait{15 * 60};
  static constexpr std::chrono::seconds kWindow{15 * 60};  // failures older than this are forgotten

  /// Seconds until this account may be tried from this client; 0 when it may be tried now.
  long wait_seconds(const std::string& account, const std::string& client);
  void failed(const std::string& account, const std::string& client);
  /// The right password clears the account's count (not the client's: one good account must
  /// not reset a guesser's count for all the others).
  void succeeded(const std::string& account);

  /// For tests: pretend this much time has passed.
  void advance_clock(Clock::duration d) { skew_ += d; }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last{};
    Clock::time_point blocked_until{};
  };
  Clock::time_point now() const { return Clock::now() + skew_; }
  long wait_of(const std::string& key);
  void count(const std::string& key, int threshold);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  Clock::duration skew_{};
};

}  // namespace velmora::auth
