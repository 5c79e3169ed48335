// Questions the data does not answer: the account, an action, a workspace without data, the
// business itself.
#include "agent/question_filters.hpp"

namespace velmora::agent {

bool about_business(const Reading& r) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
  return has_any(words, {"company", "business", "workspace", "organisation", "organization"}) &&
         (contains(lower, "what do") || contains(lower, "what does") || contains(lower, "about") || contains(lower, "who are") ||
          contains(lower, "describe"));
}

bool read_purpose(const Reading& r, const std::vector<Profile>& profiles, Question& q) {
  const Words& words = r.words;
  // "Billing" as a team in the data is the data's, not the account's.
  auto in_data = [&](const std::string& w) {
    for (const auto& p : profiles)
      for (const auto& c : p.columns) {
        for (const auto& n : words_of(c.name))
          if (stem(n) == w) return true;
        for (const auto& v : c.values)
          for (const auto& n : words_of(v))
            if (stem(n) == w) return true;
      }
    return false;
  };
  bool account_word = false;
  for (const char* w : {"plan", "billing", "subscription", "credit", "quota"})
    if (has(words, w) && !in_data(w)) account_word = true;
  if (account_word || (has_any(words, {"token"}) && has_any(words, {"usage", "used", "left", "remaining", "limit"}))) {
    q.intent = Intent::account;
    return true;
  }
  // "Email" as a channel in the data is asked about, not an e-mail to send.
  bool action_word = false;
  for (const char* w : {"invite", "email", "e-mail", "password", "delete", "remove", "send", "cancel"})
    if (has(words, w) && !in_data(w)) action_word = true;
  // "How many invites did u017 send?" counts what the data holds.
  const bool counts = contains(r.lower, "how many") || contains(r.lower, "number of") || has_any(words, {"count", "total"});
  if (action_word && !counts && !has_any(words, {"revenue", "sale", "order", "unit"})) {
    q.intent = Intent::action;
    return true;
  }
  if (profiles.empty()) {
    q.intent = about_business(r) ? Intent::context : Intent::no_data;
    return true;
  }

  return false;
}

}  // namespace velmora::agent
