// Bodies cross the bridge as base64: the RFC 4648 vectors, binary round trips, bad input.

#include <gtest/gtest.h>

#include "services/base64.hpp"

using velmora::services::base64_decode;
using velmora::services::base64_encode;

TEST(Base64, Rfc4648VectorsBothWays) {
  // The plain texts run from zero to six bytes, so each remainder modulo 3 occurs: "foo" fills a
  // group and needs no padding, "fo" needs one "=" and "f" needs two.
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), std::string(plain));
  }
}

TEST(Base64, BinaryRoundTripsAtEveryLength) {
  std::string bytes;
  // The check comes before the append, so lengths 0 to 299 are tried, the empty string first.
  // Because 151 is odd, n * 151 modulo 256 runs through all byte values.
  for (int n = 0; n < 300; ++n) {
    ASSERT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
    bytes.push_back(static_cast<char>(n * 151));
  }
  std::string big(3 << 20, '\0');
  // The shifted term changes the pattern from one 512-byte block to the next, so a lost or swapped
  // block would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i ^ (i >> 9));
  auto encoded = base64_encode(big);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);  // one line, however long
  EXPECT_EQ(base64_decode(encoded), big);
}

TEST(Base64, MalformedInputIsRefused) {
  for (const char* bad : {"Zg=", "Z===", "Zm9v\n", "Zm 9", "Zm9!", "=Zm9", "Zg==Zg=="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}
