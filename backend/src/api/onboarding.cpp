/*
 * Checks sign-up input and creates accounts, either from one form request or through a guided
 * chat. Both routes end in the same create helper, and both ask for the human check first: the
 * form on every request, the chat only when it opens a conversation. The chat's state lives in one
 * shared object that reaches the accounts through two callbacks, each leasing its own connection.
 * The handlers keep a reference to `app`, so it must outlive the server.
 */
#include "api/onboarding.hpp"

#include <memory>

#include "accounts/accounts.hpp"
#include "api/onboarding_chat.hpp"
#include "api/onboarding_verification.hpp"
#include "http/errors.hpp"
#include "http/json.hpp"

namespace velmora::api {

namespace {

using http::json;

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool email_taken(App& app, const std::string& email) {
  auto conn = app.db.lease();
  return accounts::find_user_by_email(*conn, email).has_value();
}

accounts::CreatedAccount create(App& app, const std::string& name, const std::string& email, const std::string& password,
                                const std::string& organisation) {
  auto conn = app.db.lease();
  try {
    return accounts::create_account(*conn, app.config, {"", email, password, name}, organisation);
  } catch (const http::HttpError& e) {
    // A conflict is reworded for the person signing up but keeps status 409, which the guided chat
    // relies on to return to the e-mail question. Other errors pass through unchanged.
    if (e.status == 409)
      throw http::HttpError(409, "An account with this email already exists. Please sign in instead.", "user_already_exists",
                            "USER_EXISTS");
    throw;
  }
}

}  // namespace

void mount_onboarding(httplib::Server& server, App& app) {
  server.Post("/api/onboarding/register", [&app](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    require_human(app, http::optional_string(body, "captchaToken"));
    std::string email = trim(http::optional_string(body, "email"));
    // Taken exactly as sent, unlike the trimmed fields around it, because spaces may be part of a
    // password.
    std::string password = http::optional_string(body, "password");
    std::string name = trim(http::optional_string(body, "name"));
    std::string organisation = trim(http::optional_string(body, "organisationName"));
    if (!accounts::plausible_email(email)) throw http::bad_request("Please enter a valid email address.");
    if (password.size() < 8) throw http::bad_request("The password must be at least 8 characters long.");
    if (password.size() > 256) throw http::bad_request("The password must be at most 256 characters long.");
    // The defaults are filled in before the length checks, so derived values are checked too. The
    // suffix adds 15 bytes, so a name of up to 113 bytes still fits the organisation limit of 128.
    if (name.empty()) name = email;
    if (organisation.empty()) organisation = name + "'s Organisation";
    if (name.size() > 128) throw http::bad_request("The name must be at most 128 characters long.");
    if (organisation.size() > 128) throw http::bad_request("The organisation name must be at most 128 characters long.");
    // An early answer for the common case. Two requests with one address can both get past it;
    // create then reports the conflict with the same message.
    if (email_taken(app, email))
      throw http::HttpError(409, "An account with this email already exists. Please sign in instead.", "user_already_exists",
                            "USER_EXISTS");
    auto created = create(app, name, email, password, organisation);
    http::send_json(res,
                    {{"userId", created.user.id},
                     {"email", created.user.email},
                     {"name", created.user.name},
                     {"organisationId", created.workspace ? created.workspace->organisation_id : ""},
                     {"organisationName", organisation}},
                    201);
  });

  // Shared ownership lets the chat handler keep the conversations alive after this function has
  // returned.
  auto conversations = std::make_shared<RegistrationConversations>(
      AccountDesk{[&app](const std::string& email) { return email_taken(app, email); },
                  [&app](const std::string& name, const std::string& email, const std::string& password,
                         const std::string& organisation) { create(app, name, email, password, organisation); }});

  server.Post("/api/onboarding/chat", [&app, conversations](const httplib::Request& req, httplib::Response& res) {
    auto body = http::body_object(req);
    std::string session_id = http::optional_string(body, "sessionId");
    ChatTurn turn;
    if (session_id.empty()) {
      // The desktop host has no verification widget and sends no answer; "desktop" is its answer.
      std::string answer = body.contains("captchaToken") ? http::optional_string(body, "captchaToken") : "desktop";
      require_human(app, answer);
      turn = conversations->start(req.remote_addr);
    } else {
      // Later messages need no captcha answer, since their session id was handed out after the
      // check. An unknown or expired id ends in a 404.
      turn = conversations->answer(session_id, http::optional_string(body, "message"));
    }
    json out = {{"sessionId", turn.session_id}, {"step", turn.step}, {"reply", turn.reply}, {"done", turn.done}};
    if (turn.done) out["registration"] = {{"email", turn.email}, {"organisationName", turn.organisation_name}};
    http::send_json(res, out);
  });
}

}  // namespace velmora::api
