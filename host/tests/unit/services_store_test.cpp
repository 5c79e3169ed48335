// The key-value store through its bridge ops: every op, persistence across a restart, store
// names that try to leave the stores folder, and a writer killed in the middle of saving.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "services/services.hpp"
#include "services/store.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using velmora::bridge::Registry;
using velmora::bridge::Reply;
using velmora::services::Environment;

namespace {

// The error and its code mean something only when ok is false; until an error arrives, code holds
// its default.
struct Answer {
  bool ok = false;
  json value;
  std::string error;
  velmora::ErrorCode code = velmora::ErrorCode::failed;
};

class StoreOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-store-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder of the same name behind, and its stores would
    // spoil the counts and contents checked here.
    fs::remove_all(dir_);
    restart();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fresh registry over the same data directory, as after a restart of the program.
  void restart() {
    registry_ = std::make_unique<Registry>();
    Environment env;
    // The data directory is the same as before, so a store loaded after a restart finds the files
    // written earlier.
    env.data_dir = dir_;
    velmora::services::register_store(*registry_, env);
  }

  Answer call(const std::string& op, json args) {
    Answer a;
    // Kept apart from ok, because an error is an answer too.
    bool answered = false;
    const auto* handler = registry_->find(op);
    EXPECT_NE(handler, nullptr) << op;
    (*handler)(args, Reply([&](json v) { a.ok = true, a.value = std::move(v), answered = true; },
                           [&](velmora::Error e) { a.error = std::move(e.message), a.code = e.code, answered = true; }));
    EXPECT_TRUE(answered) << op;  // store ops answer at once
    return a;
  }
  // A failure is recorded with the op and its message, but the test goes on and gets a null value
  // back.
  json ok(const std::string& op, json args) {
    auto a = call(op, std::move(args));
    EXPECT_TRUE(a.ok) << op << ": " << a.error;
    return a.value;
  }

  fs::path dir_;
  std::unique_ptr<Registry> registry_;
};

TEST_F(StoreOps, EveryOperation) {
  // The rid handed back is the store's path, and later calls use it to name the store.
  EXPECT_EQ(ok("store.load", {{"path", "settings.json"}, {"defaults", {{"theme", "system"}}}}), json({{"rid", "settings.json"}}));
  json s = {{"rid", "settings.json"}};
  // Works on a copy, so s stays a plain rid that can be passed by itself.
  auto with = [&](json extra) {
    json a = s;
    a.update(extra);
    return a;
  };
  EXPECT_EQ(ok("store.get", with({{"key", "theme"}})), "system");
  EXPECT_EQ(ok("store.get", with({{"key", "missing"}})), nullptr);
  EXPECT_EQ(ok("store.set", with({{"key", "n"}, {"value", 3}})), nullptr);
  ok("store.set", with({{"key", "list"}, {"value", json::array({1, "two", nullptr})}}));
  EXPECT_EQ(ok("store.has", with({{"key", "n"}})), true);
  EXPECT_EQ(ok("store.has", with({{"key", "nope"}})), false);
  EXPECT_EQ(ok("store.length", s), 3);
  // Keys come back sorted rather than in the order they were set: "n" was stored before "list".
  EXPECT_EQ(ok("store.keys", s), json({"list", "n", "theme"}));
  EXPECT_EQ(ok("store.values", s), json({json::array({1, "two", nullptr}), 3, "system"}));
  // The pairs are spelled out with json::array because nlohmann reads a braced list of pairs that
  // start with strings as an object.
  EXPECT_EQ(ok("store.entries", s), json::array({json::array({"list", json::array({1, "two", nullptr})}), json::array({"n", 3}),
                                                 json::array({"theme", "system"})}));
  EXPECT_EQ(ok("store.delete", with({{"key", "n"}})), true);
  EXPECT_EQ(ok("store.delete", with({{"key", "n"}})), false);
  ok("store.reset", s);
  // Reset goes back to the defaults given at load, so "list" disappears and "theme" stays. Clear,
  // just below, drops the defaults as well.
  EXPECT_EQ(ok("store.entries", s), json::array({json::array({"theme", "system"})}));
  ok("store.clear", s);
  EXPECT_EQ(ok("store.length", s), 0);
  ok("store.set", with({{"key", "k"}, {"value", "v"}}));
  ok("store.save", s);

  // Someone else changes the file; reload picks it up.
  std::ofstream(dir_ / "stores" / "settings.json") << R"({"k":"changed","x":1})";
  ok("store.reload", s);
  EXPECT_EQ(ok("store.get", with({{"key", "k"}})), "changed");
  // The two entries are "k" and "x"; reload takes the file as it is and does not add the default
  // "theme" again.
  EXPECT_EQ(ok("store.length", s), 2);

  EXPECT_FALSE(call("store.get", s).ok);               // no key
  EXPECT_FALSE(call("store.get", json::object()).ok);  // no store
}

TEST_F(StoreOps, ChangesSurviveARestart) {
  ok("store.load", {{"path", "a/b.json"}});
  ok("store.set", {{"rid", "a/b.json"}, {"key", "draft"}, {"value", {{"text", "hello"}}}});
  ok("store.set", {{"rid", "a/b.json"}, {"key", "gone"}, {"value", 1}});
  // The deletion has to reach the disk too, or "gone" would come back after the restart.
  ok("store.delete", {{"rid", "a/b.json"}, {"key", "gone"}});
  restart();
  ok("store.load", {{"path", "a/b.json"}});
  EXPECT_EQ(ok("store.entries", {{"rid", "a/b.json"}}), json::array({json::array({"draft", {{"text", "hello"}}})}));
}

TEST_F(StoreOps, ValuesAndStoresAreBounded) {
  using velmora::services::kMaxStoreBytes;
  using velmora::services::kMaxValueBytes;
  ok("store.load", {{"path", "big.json"}});
  ok("store.set", {{"rid", "big.json"}, {"key", "kept"}, {"value", "small"}});
  const std::string file = (dir_ / "stores" / "big.json").string();
  // This throws if the file is missing, so it also relies on the set above having been written
  // without an explicit save.
  const auto size_before = fs::file_size(file);

  // One value over its bound: refused, nothing written.
  auto huge = call("store.set", {{"rid", "big.json"}, {"key", "kept"}, {"value", std::string(kMaxValueBytes, 'x')}});
  EXPECT_FALSE(huge.ok);
  // The string has exactly kMaxValueBytes characters, which is already over the bound.
  EXPECT_EQ(huge.code, velmora::ErrorCode::too_large);
  EXPECT_NE(huge.error.find("value too large"), std::string::npos) << huge.error;
  EXPECT_EQ(ok("store.get", {{"rid", "big.json"}, {"key", "kept"}}), "small");
  EXPECT_EQ(fs::file_size(file), size_before);

  // Values under the bound until the store is full: the one that would overflow it is refused
  // and the store keeps what it had, also after a restart.
  const std::string piece(kMaxValueBytes - 100, 'y');
  std::size_t stored = 0;
  // The division gives the number of pieces that fit by their characters alone; the keys, the
  // punctuation and "kept" have to fit into what remains. One piece more passes kMaxStoreBytes by
  // characters alone, whatever the constants are.
  for (; stored < kMaxStoreBytes / piece.size(); ++stored) {
    ok("store.set", {{"rid", "big.json"}, {"key", "k" + std::to_string(stored)}, {"value", piece}});
  }
  auto over = call("store.set", {{"rid", "big.json"}, {"key", "one-more"}, {"value", piece}});
  EXPECT_EQ(over.code, velmora::ErrorCode::too_large) << over.error;
  EXPECT_NE(over.error.find("the store would grow"), std::string::npos) << over.error;
  // Replacing a value by a smaller one still works in a full store.
  ok("store.set", {{"rid", "big.json"}, {"key", "k0"}, {"value", 1}});
  restart();
  ok("store.load", {{"path", "big.json"}});
  // The entries are k0 and the other pieces, plus "kept". Making k0 smaller replaced its value and
  // did not remove the entry.
  EXPECT_EQ(ok("store.length", {{"rid", "big.json"}}), stored + 1);
  EXPECT_EQ(ok("store.has", {{"rid", "big.json"}, {"key", "one-more"}}), false);

  auto defaults = call("store.load", {{"path", "defaults.json"}, {"defaults", {{"k", std::string(kMaxStoreBytes, 'z')}}}});
  EXPECT_EQ(defaults.code, velmora::ErrorCode::too_large) << defaults.error;
}

TEST_F(StoreOps, WithoutAutoSaveOnlySaveWrites) {
  ok("store.load", {{"path", "manual.json"}, {"autoSave", false}});
  ok("store.set", {{"rid", "manual.json"}, {"key", "a"}, {"value", 1}});
  EXPECT_FALSE(fs::exists(dir_ / "stores" / "manual.json"));
  ok("store.save", {{"rid", "manual.json"}});
  restart();
  // There is no load after the restart, and the store is named by "path" instead of "rid", so the
  // op has to open the store itself.
  EXPECT_EQ(ok("store.get", {{"path", "manual.json"}, {"key", "a"}}), 1);
}

TEST_F(StoreOps, StoreNamesStayInsideTheStoresFolder) {
  for (const char* bad :
       {"../escape.json", "/etc/passwd", "a/../../x", "a//b", ".", "..", "a/./b", "a\\b", "sp ace", "x\n.json", ""}) {
    // Besides absolute paths and "..", the list holds empty parts, ".", backslashes, spaces,
    // control characters and the empty name, all of which are refused at load.
    EXPECT_FALSE(call("store.load", {{"path", bad}}).ok) << bad;
  }
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.json"));
}

TEST_F(StoreOps, ADamagedFileIsReportedNotReplaced) {
  fs::create_directories(dir_ / "stores");
  // The temporary stream is destroyed at the end of the statement, so the cut-off JSON is flushed
  // and closed before the load reads it.
  std::ofstream(dir_ / "stores" / "broken.json") << R"({"half":)";
  auto a = call("store.load", {{"path", "broken.json"}});
  EXPECT_FALSE(a.ok);
  std::stringstream content;
  content << std::ifstream(dir_ / "stores" / "broken.json").rdbuf();
  EXPECT_EQ(content.str(), R"({"half":)");
}

// A child process saves big stores in a loop and is killed at a random moment; the file on
// disk is always one complete version, never a torn one.
TEST(StoreCrash, AKilledWriterLeavesACompleteFile) {
  auto dir = fs::temp_directory_path() / ("velmora-store-crash-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto file = dir / "stores" / "big.json";
  velmora::services::Store seed(file, json::object(), true);
  // This writes the first complete version, so the first child has a file to reload and "version"
  // exists before any writer is killed.
  ASSERT_TRUE(seed.set("version", 0).ok());

  for (int round = 0; round < 8; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      velmora::services::Store s(file, json::object(), true);
      // _exit ends the child without running the exit handlers or flushing the buffers it
      // inherited from the test process.
      if (!s.reload().ok()) ::_exit(1);
      // Two megabytes make a save take long enough for the kill to have a fair chance of landing
      // inside one.
      std::string filler(2'000'000, 'x');
      // The loop has no end of its own; only the signal stops it. SIGKILL cannot be caught, so the
      // child gets no chance to finish or tidy up a save.
      for (int v = 1;; ++v) {
        s.set("filler", filler + std::to_string(v));
        s.set("version", v);
      }
    }
    // The delays grow from 30 ms to 149 ms in steps of 17, so the rounds interrupt the writer at
    // different points.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 17 * round));
    ::kill(child, SIGKILL);
    // Waiting for the child reaps it and makes sure it is gone before the file is read, so the
    // check cannot race with a last write.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A new Store has nothing in memory from the writer, so what reload finds comes from the disk.
    // The next round's child starts from this same file.
    velmora::services::Store check(file, json::object(), true);
    auto loaded = check.reload();
    ASSERT_TRUE(loaded.ok()) << "round " << round << ": " << loaded.error().message;
    ASSERT_TRUE(check.has("version"));
  }
  fs::remove_all(dir);
}

}  // namespace
