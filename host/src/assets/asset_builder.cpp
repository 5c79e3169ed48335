#include "assets/asset_builder.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "assets/asset_table.hpp"

namespace velmora::assets {
namespace {

std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

Result<std::string> compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()))) {
    return Error{ErrorCode::io, "brotli compression failed"};
  }
  out.resize(size);
  return out;
}

std::string cpp_string_literal_of(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string csp_hash_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

Result<std::vector<BuiltAsset>> build_assets(const std::filesystem::path& dist) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dist, ec)) return Error{ErrorCode::config, "no interface build at " + dist.string()};
  std::vector<BuiltAsset> assets;
  for (auto it = std::filesystem::recursive_directory_iterator(dist, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return Error{ErrorCode::io, "cannot read " + it->path().string()};
    BuiltAsset asset;
    asset.path = std::string("/").append(std::filesystem::relative(it->path(), dist).generic_string());
    asset.mime = std::string(mime_type_for(asset.path));
    asset.original_size = bytes.size();
    asset.is_script = asset.mime == "text/javascript";
    if (asset.is_script) asset.script_hash = csp_hash_source(bytes);
    auto packed = compress(bytes);
    if (!packed) return packed.error();
    asset.compressed = std::move(packed.value());
    assets.push_back(std::move(asset));
  }
  if (ec) return Error{ErrorCode::io, "cannot list " + dist.string() + ": " + ec.message()};
  std::sort(assets.begin(), assets.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return assets;
}

std::string table_source(const std::vector<BuiltAsset>& assets) {
  std::ostringstream out;
  out << "// Generated at build time from the interface build; do not edit.\n"
         "#include \"assets/asset_table.hpp\"\n\nnamespace velmora::assets {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].path << "\nconst unsigned char kData" << i << "[] = {";
    const auto& bytes = assets[i].compressed;
    for (std::size_t j = 0; j < bytes.size(); ++j) {
      if (j % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(bytes[j])) << ",";
    }
    out << "};\n\n";
  }
  out << "const AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "    {" << cpp_string_literal_of(assets[i].path) << ", " << cpp_string_literal_of(assets[i].mime) << ", kData" << i
        << ", sizeof kData" << i << ", " << assets[i].original_size << "},\n";
  }
  out << "};\n\nconst std::string_view kScriptHashes[] = {\n";
  bool any = false;
  for (const auto& asset : assets) {
    if (!asset.is_script) continue;
    out << "    " << cpp_string_literal_of(asset.script_hash) << ",\n";
    any = true;
  }
  if (!any) out << "    \"\",\n";
  out << "};\n\n}  // namespace\n\nconst EmbeddedAssetTable& embedded_table() {\n"
         "  static const EmbeddedAssetTable table{std::span<const AssetEntry>(kEntries), std::span<const "
         "std::string_view>(kScriptHashes, "
      << (any ? "std::size(kScriptHashes)" : "0") << ")};\n  return table;\n}\n\n}  // namespace velmora::assets\n";
  return out.str();
}

}  // namespace velmora::assets
