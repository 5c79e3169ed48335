#pragma once
// The guided registration conversation behind POST /api/onboarding/chat. It asks, in order,
// for the person's name, work e-mail, a password and the company name, checks each answer and
// replies with help when one does not fit, then creates the account with its workspace.
//
// Conversations live in memory only: the password is held until the account exists and is
// never written anywhere. An idle conversation expires after half an hour.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmora::api {

struct ChatTurn {
  std::string session_id;
  std::string step;
  std::string reply;
  bool done = false;
  std::string email;              // set when done
  std::string organisation_name;  // set when done
};

/// What the conversation needs from the account code.
struct AccountDesk {
  std::function<bool(const std::string& email)> email_taken;
  /// Creates user, organisation and membership in one transaction; throws http::HttpError.
  std::function<void(const std::string& name, const std::string& email, const std::string& password,
                     const std::string& organisation)>
      create;
};

class RegistrationConversations {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kIdle{30};
  static constexpr std::size_t kMaxOpen = 2000;
  /// One client's share: its next start drops its own least recently used conversation.
  static constexpr std::size_t kMaxOpenPerClient = 20;

  explicit RegistrationConversations(AccountDesk desk) : desk_(std::move(desk)) {}

  /// Opens a conversation for a client (its address) and asks the first question. HttpError 429
  /// when too many are open.
  ChatTurn start(const std::string& client = {});
  /// Takes one answer. HttpError 404 for an unknown or expired session id.
  ChatTurn answer(const std::string& session_id, const std::string& message);

  /// For tests: pretend this much idle time has passed.
  void advance_clock(Clock::duration d) { skew_ += d; }

 private:
  struct Conversation {
    std::string step;
    std::string name;
    std::string email;
    std::string password;
    Clock::time_point touched;
    std::string client;
  };
  Clock::time_point now() const { return Clock::now() + skew_; }
  void prune();

  AccountDesk desk_;
  std::mutex mutex_;
  std::map<std::string, Conversation> open_;
  Clock::duration skew_{};
};

}  // namespace velmora::api
