#pragma once
// Checking the human-verification answer of account creation. Which verifier is used is a
// backend setting ("verification_verifier"):
//   - "local" (the default): accepts the desktop host's fixed answer "desktop" and the tokens of
//     the stand-in verification script the browser tests serve; nothing is contacted.
//   - an address of a reCAPTCHA-compatible siteverify endpoint (https, or http on loopback):
//     the answer is posted there with the secret from the environment variable
//     VELMORA_VERIFICATION_SECRET, which is never stored or logged.
#include <string>

#include "app/app.hpp"
#include "store/db.hpp"

namespace velmora::api {

constexpr const char* kVerifierSettingKey = "verification_verifier";
constexpr const char* kVerificationSecretEnv = "VELMORA_VERIFICATION_SECRET";

/// The configured verifier: "local" or an address.
std::string configured_verifier(store::Conn& conn);

/// Whether the local verifier accepts an answer: "desktop" or "velmora-standin-" + 32 hex.
bool local_verifier_accepts(const std::string& answer);

/// Throws HttpError 400 (code "VERIFICATION_FAILED") unless the configured verifier accepts.
void require_human(App& app, const std::string& answer);

}  // namespace velmora::api
