/*
 * Converts between raw bytes and padded base64 text. Encoding is handed to OpenSSL, while decoding
 * is done here with a lookup table built at compile time, so that malformed text can be told apart
 * from valid input.
 */
#include "services/base64.hpp"

#include <openssl/evp.h>

#include <array>

namespace velmora::services {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet map to -1. That includes '=', which is how padding in the wrong place
// is rejected.
constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::string_view in) {
  // Response bodies go through here on the main thread, piece by piece: OpenSSL's encoder
  // is several times faster than a character loop.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  if (in.empty()) return out;
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Four characters become one 24-bit number. "TWE=" gives 19, 22, 4 and a padded 0, so v is
// 0x4d6100; one pad drops the last byte, leaving "Ma".
std::optional<std::string> base64_decode(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int a = kTable[static_cast<unsigned char>(in[i])];
    int b = kTable[static_cast<unsigned char>(in[i + 1])];
    // Padding counts only in the final group.
    bool last = i + 4 == in.size();
    bool pad2 = last && in[i + 2] == '=' && in[i + 3] == '=';
    bool pad1 = last && !pad2 && in[i + 3] == '=';
    int c = pad2 ? 0 : kTable[static_cast<unsigned char>(in[i + 2])];
    int d = (pad1 || pad2) ? 0 : kTable[static_cast<unsigned char>(in[i + 3])];
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::nullopt;
    unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
    out.push_back(static_cast<char>((v >> 16) & 0xff));
    if (!pad2) out.push_back(static_cast<char>((v >> 8) & 0xff));
    if (!pad1 && !pad2) out.push_back(static_cast<char>(v & 0xff));
  }
  return out;
}

}  // namespace velmora::services
