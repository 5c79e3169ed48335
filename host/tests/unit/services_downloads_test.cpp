// download.save and print.pdf without a display: the proposed name, what is written where the
// dialog points, and what the page learns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "services/base64.hpp"
#include "services/downloads.hpp"

namespace fs = std::filesystem;
using namespace velmora::services;
using nlohmann::json;
using velmora::bridge::Registry;
using velmora::bridge::Reply;

TEST(Downloads, ProposedNamesAreOnlyANameNeverAPath) {
  const struct {
    const char* requested;
    const char* proposed;
  } cases[] = {
      {"Sales report.md", "Sales report.md"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"reports\\q3.md", "q3.md"},
      {"line\nbreak\t.md", "linebreak.md"},
      {"", "download"},
      {"..", "download"},
      {"   ", "download"},
      {"reports/", "download"},
  };
  // A name is cut after its last slash or backslash, then loses control characters and leading
  // dots: "../../.bashrc" becomes ".bashrc" and then "bashrc". Where nothing usable is left, as
  // with "reports/" or "..", the fallback is "download".
  for (const auto& c : cases) EXPECT_EQ(proposed_file_name(c.requested), c.proposed) << c.requested;
}

class DownloadOps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora-downloads-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    register_downloads_with(
        registry_,
        [this](const std::string& name, std::function<void(std::optional<fs::path>)> chosen) {
          // The name is recorded before the cancel check, so a proposal can be inspected even when
          // the dialog is then cancelled.
          proposed_.push_back(name);
          chosen(cancel_ ? std::nullopt : std::optional<fs::path>(dir_ / name));
        },
        [this](const fs::path& path, std::function<void(velmora::Result<velmora::Unit>)> done) {
          printed_ = path;
          // The failure is answered before the file is opened, so a failed print leaves no PDF
          // behind, although printed_ already holds the path.
          if (print_fails_) return done(velmora::Error{velmora::ErrorCode::io, "no printer"});
          std::ofstream(path) << "%PDF-1.5";
          done(velmora::Unit{});
        });
  }
  void TearDown() override { fs::remove_all(dir_); }

  // At most one of the two is expected to be set; both stay empty if the op gives no answer.
  struct Outcome {
    std::optional<json> value;
    std::optional<velmora::Error> error;
  };
  Outcome call(const std::string& op, json args) {
    Outcome out;
    (*registry_.find(op))(args, Reply([&](json v) { out.value = v; }, [&](velmora::Error e) { out.error = e; }));
    return out;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  Registry registry_;
  std::vector<std::string> proposed_;
  bool cancel_ = false, print_fails_ = false;
  std::optional<fs::path> printed_;
};

TEST_F(DownloadOps, SavesTheBytesWhereTheDialogPointsOrNothingWhenCancelled) {
  // The explicit length keeps the NUL and the 0xff byte; without it the string would end after
  // five bytes.
  const std::string bytes("# Q3\n\x00\xff", 7);
  EXPECT_EQ(call("download.save", {{"fileName", "../Q3.md"}, {"data", base64_encode(bytes)}}).value, json("saved"));
  EXPECT_EQ(proposed_, std::vector<std::string>{"Q3.md"});
  EXPECT_EQ(read(dir_ / "Q3.md"), bytes);

  cancel_ = true;
  EXPECT_EQ(call("download.save", {{"fileName", "other.md"}, {"data", base64_encode("x")}}).value, json("cancelled"));
  EXPECT_FALSE(fs::exists(dir_ / "other.md"));

  auto bad = call("download.save", {{"fileName", "x.md"}, {"data", "not base64!"}});
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->code, velmora::ErrorCode::invalid);
}

TEST_F(DownloadOps, PrintsToThePdfTheDialogPointsAt) {
  EXPECT_EQ(call("print.pdf", {{"fileName", "Sales Q3"}}).value, json("saved"));
  // The requested name had no extension, so ".pdf" was added before the dialog was asked.
  EXPECT_EQ(proposed_, std::vector<std::string>{"Sales Q3.pdf"});
  EXPECT_EQ(printed_, dir_ / "Sales Q3.pdf");

  print_fails_ = true;
  auto failed = call("print.pdf", {{"fileName", "x.pdf"}});
  ASSERT_TRUE(failed.error);  // a failed print is never reported as saved
  EXPECT_EQ(failed.error->code, velmora::ErrorCode::io);

  cancel_ = true;
  // The failed print above left its path here, so it has to be cleared before the last check means
  // anything.
  printed_.reset();
  EXPECT_EQ(call("print.pdf", {{"fileName", "y.pdf"}}).value, json("cancelled"));
  EXPECT_FALSE(printed_);
}
