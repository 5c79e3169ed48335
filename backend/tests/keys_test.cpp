// Knowledge keys: made once per user on first use, masked on read, whole only to the owner's
// copy request, and never in the database file in the clear.
#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "keys/keys.hpp"

namespace velmora::testing {
namespace {

class KeysTest : public BackendTest {
 protected:
  std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string database_bytes() {
    // The WAL and its index too: a fresh write may not have reached the main file yet.
    std::string all;
    for (const char* suffix : {"", "-wal", "-shm"}) all += read_all(data_dir() / (std::string("velmora.db") + suffix));
    return all;
  }
};

TEST(KeysMask, ShowsBulletsAndTheLastFour) {
  EXPECT_EQ(keys::mask(""), "");
  EXPECT_EQ(keys::mask("abc"), "\u2022\u2022\u2022\u2022abc");
  EXPECT_EQ(keys::mask("abcdefghijkl"), "\u2022\u2022\u2022\u2022ijkl");
}

TEST_F(KeysTest, ProvisionedOnceMaskedAndNeverStoredInTheClear) {
  auto ann = signup("ann@example.com");
  auto first = get("/api/keys/knowledge", jwt_headers(ann));
  ASSERT_EQ(first->status, 200) << first->body;
  auto masked = body(first);
  EXPECT_EQ(masked["userId"], ann.id);
  // The account's own knowledge base comes with it.
  EXPECT_FALSE(masked.value("datasetId", "").empty());

  auto copy = post("/api/keys/knowledge/copy", json::object(), jwt_headers(ann));
  ASSERT_EQ(copy->status, 200) << copy->body;
  std::string whole = body(copy)["apiKey"];
  EXPECT_GE(whole.size(), 40u);
  EXPECT_EQ(masked["apiKey"], keys::mask(whole));
  EXPECT_EQ(first->body.find(whole.substr(0, 8)), std::string::npos);

  // Asked again: the same key, not a new one.
  EXPECT_EQ(body(get("/api/keys/knowledge", jwt_headers(ann)))["apiKey"], masked["apiKey"]);
  EXPECT_EQ(body(post("/api/keys/knowledge/copy", json::object(), jwt_headers(ann)))["apiKey"], whole);

  auto stored = database_bytes();
  ASSERT_NE(stored.find(keys::mask(whole)), std::string::npos);  // the bytes read do hold the key's row
  EXPECT_EQ(stored.find(whole), std::string::npos);
  EXPECT_EQ(stored.find(whole.substr(3)), std::string::npos);
}

TEST_F(KeysTest, EachUserReadsOnlyTheirOwnKey) {
  auto ann = signup("ann@example.com");
  auto bob = signup("bob@example.com");
  std::string ann_key = body(post("/api/keys/knowledge/copy", json::object(), jwt_headers(ann)))["apiKey"];
  std::string bob_key = body(post("/api/keys/knowledge/copy", json::object(), jwt_headers(bob)))["apiKey"];
  EXPECT_NE(ann_key, bob_key);
  // No request names a user: a caller can only ever reach their own. Without a token, nothing.
  EXPECT_EQ(body(get("/api/keys/knowledge?userId=" + ann.id, jwt_headers(bob)))["apiKey"], keys::mask(bob_key));
  EXPECT_EQ(get("/api/keys/knowledge")->status, 401);
  EXPECT_EQ(post("/api/keys/knowledge/copy", json::object())->status, 401);
}

}  // namespace
}  // namespace velmora::testing
