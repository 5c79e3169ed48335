#pragma once
// The sync jobs of an integration from the caller's registry: a token by the record's grant
// (or its API key), each endpoint's records at its responsePath, following "next" pages.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integrations/outbound.hpp"

namespace velmora::integrations {

using nlohmann::json;

/// A failure whose text may be shown to the user as it is (no secrets in it).
class SyncError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Fetched {
  std::vector<json> records;
  double elapsed_ms = 0;
  bool truncated = false;  // stopped at the page or record cap
};

constexpr std::size_t kMaxPages = 50;
constexpr std::size_t kMaxRecords = 10000;

/// Headers that authenticate calls to the data endpoints; throws SyncError when the token
/// endpoint refuses or answers without a token.
std::vector<std::string> authenticate(const json& record, const Limits& limits = {});

/// One endpoint's records (first page only when `first_page_only`); throws SyncError.
Fetched fetch_endpoint(const json& endpoint, const std::vector<std::string>& auth, bool first_page_only,
                       const Limits& limits = {});

/// The value at a dotted path ("data", "result.items"); "" is the whole value. Null when absent.
json at_path(const json& value, const std::string& path);

/// A record as one line of text for the knowledge base: "key: value; key: value".
std::string record_text(const json& record);

}  // namespace velmora::integrations
