#pragma once
// A model behind the analyst: any OpenAI-compatible chat-completions endpoint. The model gets the
// workspace context and the sources' profiles, and the analyst's query tools as function tools
// (column names checked against the profiles and bound as SQL parameters, row counts bounded by
// the sources); its tool calls, their progress and its streamed text become the turn's events.
#include <chrono>
#include <string>

namespace velmora::agent {

// Where the endpoint is named: backend settings the `admin model` command writes. The API key is
// read from this environment variable at each turn and never stored.
inline constexpr const char* kModelUrlSetting = "model_url";
inline constexpr const char* kModelNameSetting = "model_name";
inline constexpr const char* kModelTimeoutSetting = "model_timeout_ms";
inline constexpr const char* kModelKeyVariable = "VELMORA_MODEL_API_KEY";

struct ModelEndpoint {
  std::string url;      // up to and including the version: "http://127.0.0.1:8080/v1"
  std::string model;    // "llama-3.1-8b-instruct"
  std::string api_key;  // from the environment, never stored; empty for a local server
  std::chrono::milliseconds timeout{60000};
};

}  // namespace velmora::agent
