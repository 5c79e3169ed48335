// embed-assets DIST OUT.cpp — compresses every file of the interface build with brotli and
// writes the asset table (path -> compressed bytes, MIME type) with the scripts' CSP hashes.

#include <fstream>
#include <iostream>

#include "assets/asset_builder.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed-assets DIST_DIR OUTPUT.cpp\n";
    return 2;
  }
  auto assets = velmora::assets::build_assets(argv[1]);
  if (!assets) {
    std::cerr << "embed-assets: " << assets.error().message << "\n";
    return 1;
  }
  bool has_index = false;
  for (const auto& a : assets.value()) has_index = has_index || a.path == "/index.html";
  if (!has_index) {
    std::cerr << "embed-assets: " << argv[1] << " has no index.html\n";
    return 1;
  }
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << velmora::assets::table_source(assets.value());
    if (!out) {
      std::cerr << "embed-assets: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "embed-assets: cannot write " << argv[2] << "\n";
    return 1;
  }
  std::size_t total = 0;
  for (const auto& a : assets.value()) total += a.compressed.size();
  std::cout << "embedded " << assets.value().size() << " files (" << total << " bytes compressed)\n";
  return 0;
}
