#pragma once
// Account creation without a session: POST /api/onboarding/register (the sign-up form) and
// POST /api/onboarding/chat (the guided conversation). Both create the user, the organisation
// and the membership through accounts::create_account, in one transaction.
#include <httplib.h>

#include "app/app.hpp"

namespace velmora::api {
void mount_onboarding(httplib::Server& server, App& app);
}  // namespace velmora::api
