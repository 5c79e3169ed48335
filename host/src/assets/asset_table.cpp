#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace velmora::assets {
namespace {

const AssetEntry* exact(const EmbeddedAssetTable& table, std::string_view path) {
  for (const auto& entry : table.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const AssetEntry* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
  std::string p(path);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (const auto* e = exact(table, p)) return e;
  if (const auto* e = exact(table, p + ".html")) return e;
  std::string dir = p;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (const auto* e = exact(table, dir + "/index.html")) return e;
  return exact(table, "/index.html");
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, mime] : kTypes) {
    if (suffix == ext) return mime;
  }
  return "application/octet-stream";
}

std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.original_size, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(entry.size, entry.data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.original_size) return std::nullopt;
  return out;
}

std::string request_path(std::string_view uri) {
  std::string_view rest = uri;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest = rest.substr(scheme + 3);
    auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hex_value(rest[i + 1]);
      int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    path.push_back(rest[i]);
  }
  if (path.empty()) path.push_back('/');
  return path;
}

SchemeResponse serve(const EmbeddedAssetTable& table, const SchemeRequest& request) {
  SchemeResponse response;
  const auto* entry = find_asset(table, request_path(request.uri));
  if (entry == nullptr) {
    response.status = 404;
    response.mime = "text/plain";
    response.body = "Not found";
    return response;
  }
  auto bytes = decompress(*entry);
  if (!bytes) {
    response.status = 500;
    response.mime = "text/plain";
    response.body = "Damaged embedded file";
    return response;
  }
  response.mime = std::string(entry->mime);
  response.body = std::move(*bytes);
  response.headers.emplace_back("Content-Type", response.mime);
  response.headers.emplace_back("Cache-Control", "no-cache");
  return response;
}

}  // namespace velmora::assets
