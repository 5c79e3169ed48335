// The start address check: which velmora:// links open the window at a route, and which are
// ignored. Only the fragment may ever come from the address.

#include <gtest/gtest.h>

#include <string>

#include "app/command_line.hpp"
#include "app/start_address.hpp"

using namespace velmora::app;

namespace {

constexpr const char* kRecover = "#/recover?userId=u1&secret=0123abcd&expire=2026-12-21T07%3A00%3A00.000Z";

struct Accepted {
  std::string address;
  std::string route;
};

}  // namespace

TEST(StartAddress, AppDocumentAddressesGiveTheirRoute) {
  const std::string recover = kRecover;
  const Accepted cases[] = {
      {"velmora://localhost/index.html" + recover, recover},  // the link the recovery mail carries
      {"velmora://localhost/" + recover, recover},
      {"velmora://localhost" + recover, recover},
      {"VELMORA://LocalHost/index.html" + recover, recover},  // scheme and host are case-blind
      {"velmora://localhost/index.html#/history", "#/history"},
      {"velmora://localhost/#/a#b", "#/a#b"},  // a '#' inside the route stays the route's
      {"velmora://localhost/index.html", ""},  // no route: the usual start
      {"velmora://localhost/", ""},
      {"velmora://localhost/#", ""},
      {"velmora://localhost/#/", ""},
  };
  for (const auto& c : cases) {
    auto route = start_route(c.address, "index.html");
    ASSERT_TRUE(route.ok()) << c.address << ": " << route.error().message;
    EXPECT_EQ(route.value(), c.route) << c.address;
  }
}

TEST(StartAddress, EverythingElseIsRefusedWithoutRepeatingIt) {
  const std::string recover = kRecover;
  const std::string refused[] = {
      "",
      "https://localhost/index.html" + recover,        // another scheme
      "velmora:/localhost/" + recover,                 //
      "velmora-x://localhost/" + recover,              //
      "file:///etc/passwd",                            //
      "velmora://evil.example/" + recover,             // another host
      "velmora://localhost.evil.example/" + recover,   //
      "velmora://localhost:8443/" + recover,           // a port
      "velmora://user@localhost/" + recover,           // user info
      "velmora://localhost@evil.example/" + recover,   //
      "velmora://localhost/other.html" + recover,      // a path outside the app's document
      "velmora://localhost/index.html/x" + recover,    //
      "velmora://localhost/../index.html" + recover,   //
      "velmora://localhost//evil.example/" + recover,  //
      "velmora://localhost/index.html?x=1" + recover,  // a query before the fragment
      "velmora://localhost/#recover",                  // a fragment that is no route
      "velmora://localhost/#javascript:alert(1)",      //
      "velmora://localhost/#/recover\n?secret=x",      // control characters
      "velmora://localhost/#/re\x7f"
      "cover",                                                        //
      std::string("velmora://localhost/#/recover\0x", 30),            //
      "velmora://localhost/#/recover?a b",                            // a space
      "velmora://localhost/#/r\xc3\xa9sum\xc3\xa9",                   // raw non-ASCII bytes
      "velmora://localhost/#/" + std::string(kMaxStartAddress, 'a'),  // over-long
  };
  for (const auto& address : refused) {
    auto route = start_route(address, "index.html");
    EXPECT_FALSE(route.ok()) << address;
    if (!route.ok()) EXPECT_EQ(route.error().message.find("0123abcd"), std::string::npos) << address;
  }
  const std::string longest = "velmora://localhost/#/" + std::string(kMaxStartAddress - 22, 'a');
  EXPECT_TRUE(start_route(longest, "index.html").ok());
}

TEST(StartAddress, CommandLineTakesOneAddressBesideTheSwitches) {
  auto parsed = parse_options({"--automation", "velmora://localhost/#/history"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value().automation);
  EXPECT_EQ(parsed.value().start_address, "velmora://localhost/#/history");
  EXPECT_FALSE(parse_options({}).value().start_address.has_value());
  // A bad address is the window's to ignore, not a usage error; a second one is.
  EXPECT_TRUE(parse_options({"not an address"}).ok());
  EXPECT_FALSE(parse_options({"velmora://localhost/", "velmora://localhost/#/x"}).ok());
}
