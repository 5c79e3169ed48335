// The forwarding allow-list and the shell-open rule against hostile addresses.

#include <gtest/gtest.h>

#include "services/shell_open.hpp"
#include "services/url.hpp"

using velmora::services::AllowList;
using velmora::services::parse_url;
using velmora::services::resolve_url;
using velmora::services::shell_open_allowed;

namespace {

// The first two patterns name no port and so stand for the https default, 443. The third names
// 8443, which is why the localhost rows below with no port or with 443 are expected to fail.
const AllowList kList({"https://api.velmora.example/**", "https://baas.velmora.example/**", "https://localhost:8443/**"});

// Shared by the allow-list and shell-open tables. A row's text ends at its first null byte, so the
// null case is written percent-encoded.
struct Case {
  const char* url;
  bool allowed;
};

// Many refused rows stay close to an admitted address and change one part. One host begins with a
// listed name and another ends with one, so matching by prefix, suffix or substring would fail
// here.
TEST(AllowList, AdmitsOnlyHttpsOnTheListedHostsAndPorts) {
  const Case cases[] = {
      {"https://api.velmora.example/api/ai/chat", true},
      {"https://api.velmora.example", true},
      {"https://api.velmora.example/", true},
      {"https://api.velmora.example:443/x?y=1#frag", true},
      {"https://localhost:8443/api/x", true},
      {"HTTPS://API.Velmora.EXAMPLE/api", true},    // scheme and host are case-insensitive
      {"https://api.velmora.example./api", false},  // hosts compare exactly: a final dot is another name
      {"https://localhost.:8443/api", false},
      {"https://localhost:08443/api", false},  // ports too: no zero padding
      {"https://localhost:8443.evil.example/", false},
      {"https://%61pi.velmora.example/api", true},  // percent-decoded before matching
      {"http://api.velmora.example/api", false},    // not https
      {"http://localhost:8443/api", false},
      {"https://api.velmora.example:8443/api", false},  // another port
      {"https://localhost/api", false},                 // listed only with its port
      {"https://localhost:443/api", false},
      {"https://api.velmora.example@evil.example/", false},  // user-info
      {"https://user:pw@api.velmora.example/", false},
      {"https://evil.example@api.velmora.example/", false},
      {"https://api.velmora.example.evil.example/", false},  // suffix
      {"https://evilapi.velmora.example/", false},
      {"https://velmora.example/", false},
      {"https://api.velmora.example%2eevil.example/", false},  // encoded dot changes the host
      {"https://api.velmora.example%2f@evil.example/", false},
      {"https://api%00.velmora.example/", false},
      {"https://api.velmora.example..", false},
      {"https://api.velmora.example\\@evil.example/", false},  // backslash
      {"https://api.velmora.example /", false},
      {"https://api.velmora.example\t/", false},
      {"https:/api.velmora.example/", false},
      {"//api.velmora.example/", false},
      {"ftp://api.velmora.example/", false},
      {"javascript:alert(1)//api.velmora.example/", false},
      {"https://[::1]:8443/", false},
      {"https://127.0.0.1:8443/", false},  // the host is compared by name
      {"https://api.velmora.example:0/", false},
      {"https://api.velmora.example:99999/", false},
      {"https://api.velmora.example:+443/", false},
      {"", false},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed address tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(kList.check(c.url).ok(), c.allowed) << c.url;
}

// A caller should use the address that check() returns, not the text it passed in. The result has
// a lower-case scheme and host, no default port and no fragment, while path and query are kept.
TEST(AllowList, TheCheckedAddressIsTheNormalisedOne) {
  auto url = kList.check("HTTPS://API.velmora.example:443/a/b?q=1#x");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url.value().str(), "https://api.velmora.example/a/b?q=1");
  // A port other than the default stays, and a missing path becomes a single slash.
  EXPECT_EQ(kList.check("https://localhost:8443").value().str(), "https://localhost:8443/");
}

TEST(AllowList, RefusalsSayWhy) {
  // The addresses are std::string because the first is built at run time. Its prefix is 23 bytes
  // long, so the whole is 23 bytes over kMaxUrlBytes.
  const struct {
    std::string url;
    std::string reason;
  } cases[] = {
      {"https://localhost:8443/" + std::string(velmora::services::kMaxUrlBytes, 'a'), "address too long"},
      {"https://localhost:8443.evil.example/", "malformed authority 'localhost:8443.evil.example'"},
      {"https://localhost:08443/", "port '08443' has a leading zero"},
      {"https://localhost:70000/", "port '70000' is out of range"},
      {"https://localhost.:8443/", "https://localhost.:8443 is not on the allow-list"},
      {"https://evil.example/", "https://evil.example is not on the allow-list"},
  };
  for (const auto& c : cases) {
    auto r = kList.check(c.url);
    // Stops the test if the address is admitted, since the next line reads the error.
    ASSERT_FALSE(r.ok()) << c.url;
    // Searches for the reason within the message, so other wording around it may change. The
    // address is cut to 80 characters to keep the overlong row from flooding the output.
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << c.url.substr(0, 80) << ": " << r.error().message;
  }
  // The other side of the length limit: 23 bytes of prefix plus the filler come to 77 bytes below
  // kMaxUrlBytes, and the address is admitted.
  EXPECT_TRUE(kList.check("https://localhost:8443/" + std::string(velmora::services::kMaxUrlBytes - 100, 'a')).ok());
}

// Bad patterns are dropped without an error: one is not an address, the other carries user-info.
// The list ends up empty, and an empty list refuses even the host named in the second pattern.
TEST(AllowList, MalformedPatternsAdmitNothing) {
  AllowList list({"not a pattern", "https://user@host.example/**"});
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.check("https://host.example/").ok());
}

TEST(AllowList, PathGlobs) {
  // A single star covers one path segment, so "/api/a/x" matches but "/api/a/b/x" does not. A
  // double star crosses slashes, so "/v1/a/b" matches.
  AllowList list({"https://h.example/api/*/x", "https://g.example/v1/**"});
  EXPECT_TRUE(list.check("https://h.example/api/a/x").ok());
  EXPECT_FALSE(list.check("https://h.example/api/a/b/x").ok());
  EXPECT_TRUE(list.check("https://g.example/v1/a/b").ok());
  EXPECT_FALSE(list.check("https://g.example/v2/a").ok());
}

// Resolving and permitting are separate steps. A redirect to an unlisted host resolves
// successfully here and is refused only when the list is asked.
TEST(Redirects, ResolveAgainstTheCurrentAddress) {
  auto base = parse_url("https://localhost:8443/api/a/b?x=1").value();
  struct R {
    const char* location;
    const char* resolved;
  };
  // The base path is "/api/a/b", so relative names start from "/api/a/": "c" replaces "b", and
  // "../c?y" climbs one level to "/api/c?y". A location with only a query keeps the path, and one
  // starting with two slashes keeps only the scheme.
  const R cases[] = {
      {"/v1/c", "https://localhost:8443/v1/c"},
      {"c", "https://localhost:8443/api/a/c"},
      {"../c?y", "https://localhost:8443/api/c?y"},
      {"?z=2", "https://localhost:8443/api/a/b?z=2"},
      {"//evil.example/x", "https://evil.example/x"},
      {"http://localhost:8443/x", "http://localhost:8443/x"},
      {"HTTPS://Other.Example:444/p", "https://other.example:444/p"},
  };
  for (const auto& c : cases) {
    auto r = resolve_url(base, c.location);
    ASSERT_TRUE(r.ok()) << c.location;
    EXPECT_EQ(r.value().str(), c.resolved) << c.location;
  }
  // Hops that leave the list, or https, are refused by the same check as the first address.
  EXPECT_FALSE(kList.allows(resolve_url(base, "//evil.example/x").value()));
  // Host and port match a listed pattern here, so the scheme alone causes the refusal.
  EXPECT_FALSE(kList.allows(resolve_url(base, "http://localhost:8443/x").value()));
  EXPECT_TRUE(kList.allows(resolve_url(base, "/v1/c").value()));
  // User-info already fails while resolving, so there is no address left to put to the list.
  EXPECT_FALSE(resolve_url(base, "https://a@localhost:8443/").ok());
}

// This rule is separate from the allow-list: plain http and unlisted hosts pass, because it judges
// only the form of the text. A web address needs a word character right after the two slashes,
// which refuses the row with three, and the leading-space row shows that matching starts at the
// first character.
TEST(ShellOpen, OpensOnlyMailPhoneAndWebAddresses) {
  const Case cases[] = {
      {"https://portal.velmora.example/account", true},
      {"http://example.com", true},
      {"mailto:support@velmora.example", true},
      {"tel:+123", false},  // "\w" must follow "tel:"
      {"tel:0123456", true},
      {"https://t.me/VelmoraAgentBot", true},
      {"https://", false},
      {"https://x", false},  // nothing after the first word character
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"velmora://localhost/index.html", false},
      {"HTTPS://example.com", false},  // the rule is case-sensitive
      {" https://example.com", false},
      {"https:///etc/passwd", false},
      {"smb://host/share", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.url), c.allowed) << c.url;
}

}  // namespace
