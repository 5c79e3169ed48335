#pragma once
// The embedded interface document: every file of the interface build, brotli-compressed,
// keyed by its absolute path, and the scheme handler that answers velmora://localhost/ paths
// from it. Plain functions over plain structs, so they are tested without a display.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::assets {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/index-abc123.js", ...
  std::string_view mime;
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t original_size;
};

struct EmbeddedAssetTable {
  std::span<const AssetEntry> entries;
  // 'sha256-…' source expressions of every script, for a content security policy. No policy
  // is configured, so the host does not use them; they are kept with the table.
  std::span<const std::string_view> script_hashes;
};

/// The table compiled into the program (generated at build time from dist/).
const EmbeddedAssetTable& embedded_table();

/// The entry answering `path`, in this order: exactly that path; the path + ".html"; the
/// path + "/index.html"; "/index.html". Null only when the table has no index.html.
const AssetEntry* find_asset(const EmbeddedAssetTable& table, std::string_view path);

/// MIME type from a file name's extension.
std::string_view mime_type_for(std::string_view path);

/// Decompresses an entry; nullopt when its stream is damaged.
std::optional<std::string> decompress(const AssetEntry& entry);

struct SchemeRequest {
  std::string uri;  // velmora://localhost/feed?x#y
};

struct SchemeResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// Answers a request for the app's own scheme from the table. No content security policy is
/// added.
SchemeResponse serve(const EmbeddedAssetTable& table, const SchemeRequest& request);

/// The path part of a velmora:// address ("/" when empty), without query or fragment, with
/// percent-escapes decoded.
std::string request_path(std::string_view uri);

}  // namespace velmora::assets
