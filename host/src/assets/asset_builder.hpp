#pragma once
// Build-time side of the embedded document: reads the interface build, compresses each file
// with brotli and writes the C++ source of the asset table.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmora::assets {

struct BuiltAsset {
  std::string path;  // absolute within the document: "/assets/index-abc.js"
  std::string mime;
  std::string compressed;
  std::size_t original_size = 0;
  bool is_script = false;
  std::string script_hash;  // 'sha256-<base64>' for scripts, empty otherwise
};

/// 'sha256-<standard base64 with padding>' of the bytes, quotes included.
std::string csp_hash_source(const std::string& bytes);

/// Every regular file under `dist`, sorted by path.
Result<std::vector<BuiltAsset>> build_assets(const std::filesystem::path& dist);

/// C++ source defining velmora::assets::embedded_table() over the given assets.
std::string table_source(const std::vector<BuiltAsset>& assets);

}  // namespace velmora::assets
