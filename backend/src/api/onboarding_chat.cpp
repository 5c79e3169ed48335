/*
 * Runs the registration dialogue as a small state machine held in memory. The stored step decides
 * how the next message is read; a refused answer leaves it in place, so the same question stands.
 * start and answer both take the one mutex and drop idle conversations first, so expiry needs no
 * timer. The desk callbacks run under that mutex and must not call back into this object.
 */
#include "api/onboarding_chat.hpp"

#include <algorithm>

#include "accounts/accounts.hpp"
#include "auth/random.hpp"
#include "http/errors.hpp"

namespace velmora::api {

namespace {

// Limits in bytes, with the same values the registration form checks; change both together.
constexpr std::size_t kMaxName = 128;
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 256;

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string first_word(const std::string& name) {
  auto space = name.find(' ');
  return space == std::string::npos ? name : name.substr(0, space);
}

/// Overwrites the characters before letting the string go, so the password does not linger.
void wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

}  // namespace

// The caller must hold the mutex. A conversation idle for exactly kIdle stays, as the comparison
// is strict, and erase supplies the next iterator because the current one becomes invalid.
void RegistrationConversations::prune() {
  auto cutoff = now() - kIdle;
  for (auto it = open_.begin(); it != open_.end();) {
    if (it->second.touched < cutoff) {
      wipe(it->second.password);
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
}

ChatTurn RegistrationConversations::start(const std::string& client) {
  std::lock_guard lock(mutex_);
  prune();
  // Bounded per client first, so one client filling the pool cannot turn everyone else away.
  std::size_t own = 0;
  auto oldest = open_.end();
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->second.client != client) continue;
    ++own;
    if (oldest == open_.end() || it->second.touched < oldest->second.touched) oldest = it;
  }
  // At 20 open conversations the least recently used one goes and the new one makes 20 again.
  // `oldest` is valid here because at least one was counted. This runs before the pool check, so a
  // client at its share can still start when all 2000 places are taken.
  if (own >= kMaxOpenPerClient) {
    wipe(oldest->second.password);
    open_.erase(oldest);
  }
  if (open_.size() >= kMaxOpen)
    throw http::HttpError(429, "Too many registrations are in progress. Please try again in a few minutes.",
                          "general_rate_limit_exceeded", "RATE_LIMITED");
  std::string id = auth::random_hex(16);
  open_[id] = Conversation{"name", "", "", "", now(), client};
  ChatTurn turn;
  turn.session_id = id;
  turn.step = "name";
  turn.reply =
      "Hi, I'm Velmora. I'll set up your account and your workspace in four quick questions.\n\n"
      "First, what's your name?";
  return turn;
}

ChatTurn RegistrationConversations::answer(const std::string& session_id, const std::string& message) {
  // One lock for the whole answer: registrations are rare, and it keeps two answers to the same
  // conversation from creating the account twice.
  std::lock_guard lock(mutex_);
  prune();
  auto it = open_.find(session_id);
  if (it == open_.end())
    throw http::HttpError(404, "This registration has expired. Please start again.", "general_not_found", "SESSION_EXPIRED");
  Conversation& c = it->second;
  // Even a refused answer counts as activity and restarts the idle time.
  c.touched = now();
  ChatTurn turn;
  turn.session_id = session_id;
  turn.step = c.step;
  // Only the password keeps its outer spaces; trimming it would store something other than what
  // the person typed.
  std::string text = c.step == "password" ? message : trim(message);

  if (c.step == "name") {
    if (text.empty()) {
      turn.reply = "I didn't catch a name. What should I call you?";
    } else if (text.size() > kMaxName) {
      turn.reply = "That's a little long for a name. Could you shorten it to 128 characters or fewer?";
    } else {
      c.name = text;
      // The stored step and the one sent to the client change together, so the client knows which
      // question comes next.
      c.step = turn.step = "email";
      turn.reply = "Nice to meet you, " + first_word(text) + "! What's your work email address?";
    }
  } else if (c.step == "email") {
    if (!accounts::plausible_email(text)) {
      turn.reply = "That doesn't look like an email address. Could you check it? For example: name@company.com";
    } else if (desk_.email_taken(text)) {
      turn.reply =
          "There's already an account for " + text + ". You can sign in with it instead, or give me another work email address.";
    } else {
      c.email = text;
      c.step = turn.step = "password";
      turn.reply = "Thanks. Now choose a password for your account: at least 8 characters.";
    }
  } else if (c.step == "password") {
    if (text.size() < kMinPassword) {
      turn.reply = "That password is too short. Please use at least 8 characters.";
    } else if (text.size() > kMaxPassword) {
      turn.reply = "That password is too long. Please keep it to 256 characters or fewer.";
    } else {
      // A password may already be here: after an address conflict the dialogue returns to the
      // e-mail step and passes this one again.
      wipe(c.password);
      c.password = text;
      c.step = turn.step = "company";
      turn.reply = "Great. Last question: what's the name of your company?";
    }
  } else if (c.step == "company") {
    if (text.empty()) {
      turn.reply = "What's your company called? I'll name your workspace after it.";
    } else if (text.size() > kMaxName) {
      turn.reply = "That company name is a little long. Could you shorten it to 128 characters or fewer?";
    } else {
      try {
        desk_.create(c.name, c.email, c.password, text);
      } catch (const http::HttpError& e) {
        // Errors other than a conflict leave the conversation at the company step, so sending the
        // company name again retries the creation. After a conflict the name is kept, but e-mail,
        // password and company are asked again.
        if (e.status != 409) throw;
        // Someone took the address between the e-mail question and now.
        c.step = turn.step = "email";
        turn.reply = "An account for " + c.email + " was created in the meantime. Please give me another work email address.";
        return turn;
      }
      turn.step = "done";
      turn.done = true;
      // Copied out before the erase below, after which `c` refers to nothing. The stored step
      // needs no update, as the entry goes away.
      turn.email = c.email;
      turn.organisation_name = text;
      turn.reply = "All set! Your workspace " + text + " is ready. Signing you in…";
      wipe(c.password);
      open_.erase(it);
    }
  }
  return turn;
}

}  // namespace velmora::api
