// The compiled host configuration, the command line and where the host keeps its data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/command_line.hpp"
#include "app/deployment.hpp"
#include "app/host_config.hpp"
#include "app/shell_ops.hpp"

using namespace velmora::app;
namespace fs = std::filesystem;

// Pins the compiled defaults of a host started with both flags off. Values are compared literally,
// so changing a default in the configuration means changing it here too.
TEST(HostConfig, OneWindowMainAsConfigured) {
  auto config = make_host_config(false, false);
  EXPECT_EQ(config.identity.product_name, "Velmora Agent");
  EXPECT_EQ(config.identity.version, "0.1.0");
  EXPECT_EQ(config.identity.identifier, velmora::deployment::kAppIdentifier);
  // Fatal on purpose: `front()` on an empty list would be undefined behaviour.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& w = config.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Velmora Agent");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 800);
  EXPECT_TRUE(w.resizable && w.closable && w.decorations && w.visible && w.focused && w.standard_menu && w.persistent_storage);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.visible_on_all_workspaces || w.centered);
  EXPECT_FALSE(config.automation);
  EXPECT_FALSE(config.public_api);
  EXPECT_EQ(start_url(config, w), "velmora://localhost/index.html");
  // With the first flag off, the app's own origin is the sole one the bridge accepts. The
  // development server's origin must not appear here.
  EXPECT_EQ(bridge_origins(config), std::vector<std::string>{"velmora://localhost"});
  // Compared as a vector, so the order of the three patterns counts as well as their text. The
  // hosts come from the deployment constants, so the test holds for whatever deployment is
  // compiled in.
  EXPECT_EQ(config.http_allow_list,
            (std::vector<std::string>{std::string("https://") + velmora::deployment::kApiHost + "/**",
                                      std::string("https://") + velmora::deployment::kBaasHost + "/**",
                                      std::string("https://") + velmora::deployment::kPortalHost + "/**"}));
}

TEST(HostConfig, DevelopmentServerAndAutomationOnlyWhenAsked) {
  auto dev = make_host_config(true, true);
  // The first flag moves the start page to the development server. The origin list then grows by
  // that server's origin and keeps the app's own in first place.
  EXPECT_EQ(start_url(dev, dev.windows.front()), "http://localhost:5173/");
  EXPECT_EQ(bridge_origins(dev), (std::vector<std::string>{"velmora://localhost", "http://localhost:5173"}));
  EXPECT_TRUE(dev.automation);
}

TEST(CommandLine, KnownSwitchesOnly) {
  auto none = parse_options({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().dev || none.value().automation);
  auto both = parse_options({"--dev", "--automation"});
  ASSERT_TRUE(both.ok());
  EXPECT_TRUE(both.value().dev && both.value().automation);
  // A misspelt switch must fail the parse instead of being ignored or taken for a start address.
  EXPECT_FALSE(parse_options({"--automaton"}).ok());
  // The switches take no value, so the form with `=` is refused even though the name before it is
  // known.
  EXPECT_FALSE(parse_options({"--dev=1"}).ok());
}

class Dirs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    root_ = fs::temp_directory_path() / ("velmora-dirs-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "VELMORA_BACKEND_DATA"}) {
      const char* v = std::getenv(name);
      // Each value is copied into a string before `unsetenv`, because the pointer from `getenv`
      // may not outlive that call. `nullopt` marks a variable that was not set, which is different
      // from one set to empty.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // Puts the environment back as it was, since later tests run in the same process. A variable
    // that did not exist before is removed again, not left as an empty string.
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Dirs, FollowTheXdgBaseDirectories) {
  ::setenv("HOME", root_.c_str(), 1);
  // Only HOME is set at this point, so each path comes from its default below it. The identifier
  // names the data and log directories, while the backend directory has a fixed name of its own.
  auto defaults = user_directories("org.example.agent");
  EXPECT_EQ(defaults.data, root_ / ".local/share/org.example.agent");
  EXPECT_EQ(defaults.logs, root_ / ".local/state/org.example.agent/logs");
  EXPECT_EQ(defaults.backend, root_ / ".local/share/velmora-backend");

  ::setenv("XDG_DATA_HOME", (root_ / "d").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root_ / "s").c_str(), 1);
  ::setenv("VELMORA_BACKEND_DATA", (root_ / "b").c_str(), 1);
  // Directories are worked out anew on each call, so the variables set just above take effect. XDG
  // values are base directories that still get the identifier appended, but VELMORA_BACKEND_DATA
  // is used exactly as given.
  auto set = user_directories("org.example.agent");
  EXPECT_EQ(set.data, root_ / "d/org.example.agent");
  EXPECT_EQ(set.logs, root_ / "s/org.example.agent/logs");
  EXPECT_EQ(set.backend, root_ / "b");

  // Relative values are not base directories (XDG): the defaults apply.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(user_directories("x").data, root_ / ".local/share/x");
}

TEST_F(Dirs, LocalBackendCertificateOnlyInLocalBuildsAndWhenPresent) {
  ::setenv("VELMORA_BACKEND_DATA", root_.c_str(), 1);
  // The backend directory is now `root_` itself, which is why the certificate is looked for
  // directly inside it.
  auto dirs = user_directories("x");
  auto config = make_host_config(false, false);
  config.trust_local_backend = true;
  // The flag is on but no file exists yet, so the result is empty and not a path to a missing
  // file.
  EXPECT_FALSE(local_backend_certificate(config, dirs));
  std::ofstream(root_ / "server.crt") << "-----BEGIN CERTIFICATE-----\n";
  // A single header line is enough here: the lookup answers with the path and does not reject the
  // incomplete content.
  EXPECT_EQ(local_backend_certificate(config, dirs), root_ / "server.crt");
  config.trust_local_backend = false;
  // The file is still there, so this shows that the flag alone can switch the certificate off.
  EXPECT_FALSE(local_backend_certificate(config, dirs));
}

TEST(ShellOps, NameVersionAndOneFirstPaint) {
  velmora::bridge::Registry registry;
  int painted = 0;
  nlohmann::json times;
  register_shell_ops(registry, make_host_config(false, false), [&](const nlohmann::json& t) {
    ++painted;
    times = t;
  });
  nlohmann::json got;
  // The handlers are called straight from the registry, so no permission, origin or token check
  // takes part in this test.
  velmora::bridge::Reply reply([&](nlohmann::json v) { got = v; }, [](velmora::Error) {});
  (*registry.find("app.version"))({}, reply);
  EXPECT_EQ(got, "0.1.0");
  // Only the page's times as numbers reach the log, and only from the first report.
  const nlohmann::json first = {{"drawnAt", 1700000000123.5}, {"navigationStart", "\nforged line"}, {"other", 1}};
  // Reports three times: the first with the full object, the other two with `drawnAt` 1. If a
  // later report got through, `painted` would exceed 1 and `times` would hold 1.
  for (int i = 0; i < 3; ++i)
    (*registry.find("app.first_paint"))(i == 0 ? first : nlohmann::json{{"drawnAt", 1}},
                                        velmora::bridge::Reply([](nlohmann::json) {}, [](velmora::Error) {}));
  EXPECT_EQ(painted, 1);
  // Of the three fields one survives: `navigationStart` is dropped because its value is a string,
  // and `other` is dropped although it is a number, because its name is not expected.
  EXPECT_EQ(times, (nlohmann::json{{"drawnAt", 1700000000123.5}}));
}
