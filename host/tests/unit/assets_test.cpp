// The embedded document: lookup with its fallback order, MIME types, served bytes and the
// scripts' CSP hashes, over a small fixture build and over the real one compiled in.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "assets/asset_builder.hpp"
#include "assets/asset_table.hpp"

namespace fs = std::filesystem;
using namespace velmora::assets;

namespace {

// Parent directories are made first because a stream does not create them. The temporary stream is
// closed at the end of the statement, so the bytes are on disk before a build reads them.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads raw bytes with no newline or whitespace handling. A file that cannot be opened yields an
// empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A table over assets built in memory, shaped exactly like the generated one.
struct FixtureTable {
  // Owns the bytes that `entries` points at and the strings that `hashes` views, so it must stay
  // alive and unchanged while the table is in use.
  std::vector<BuiltAsset> built;
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> hashes;
  EmbeddedAssetTable table;

  explicit FixtureTable(std::vector<BuiltAsset> assets) : built(std::move(assets)) {
    for (const auto& a : built) {
      entries.push_back(
          {a.path, a.mime, reinterpret_cast<const unsigned char*>(a.compressed.data()), a.compressed.size(), a.original_size});
      // Not every asset has a hash here, so `hashes` is shorter than `entries` and the two cannot
      // be matched by index.
      if (a.is_script) hashes.push_back(a.script_hash);
    }
    // Assigned last, because adding to either vector may move its storage and leave an earlier
    // view of it dangling.
    table = {entries, hashes};
  }
};

class FixtureDist : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together give each test its own directory, so tests may
    // run side by side. Leftovers under the same name are removed before use.
    dir_ = fs::temp_directory_path() /
           ("velmora-dist-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // Keys are request paths with a leading slash. The two binary entries pass their length
    // explicitly, since building a string from the literal alone would stop at the first zero
    // byte.
    files_ = {
        {"/index.html", "<!doctype html><title>Velmora Agent</title><div id=\"root\"></div>"},
        {"/assets/index-Ab12.js", "console.log('main');\n"},
        {"/assets/core-Zz9.js", "export const core = 1;\n"},
        {"/assets/index-Cd34.css", "body{margin:0}"},
        {"/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"/favicon.ico", std::string("\0\0\1\0", 4)},
        {"/guide.html", "<p>guide</p>"},
        {"/docs/index.html", "<p>docs</p>"},
    };
    // The leading slash is cut off because joining `dir_` with an absolute path would discard
    // `dir_` and write to the root of the file system.
    for (const auto& [path, bytes] : files_) write_file(dir_ / path.substr(1), bytes);
    auto built = build_assets(dir_);
    // A fatal failure here also keeps the test body from running, so `table()` is not called on a
    // null `fixture_`.
    ASSERT_TRUE(built.ok()) << built.error().message;
    fixture_ = std::make_unique<FixtureTable>(std::move(built.value()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  const EmbeddedAssetTable& table() const { return fixture_->table; }

  fs::path dir_;
  std::map<std::string, std::string> files_;
  std::unique_ptr<FixtureTable> fixture_;
};

}  // namespace

// Covers the steps in order: the exact path, the path with `.html`, the path with `/index.html`,
// then the main document. So `/guide` ends at the second step and `/docs` at the third, while a
// missing script also receives the document and not a null entry.
TEST_F(FixtureDist, LookupFollowsTheFallbackOrder) {
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/index.html", "/index.html"}, {"/assets/index-Ab12.js", "/assets/index-Ab12.js"},
      {"/guide", "/guide.html"},                             // path + ".html"
      {"/docs", "/docs/index.html"},                         // path + "/index.html"
      {"/docs/", "/docs/index.html"}, {"/", "/index.html"},  // "/" + "/index.html"
      {"/feed", "/index.html"},                              // no such file: the document
      {"/c/123", "/index.html"},      {"/assets/missing.js", "/index.html"},
      {"index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto* entry = find_asset(table(), c.request);
    ASSERT_NE(entry, nullptr) << c.request;
    EXPECT_EQ(entry->path, c.served) << c.request;
  }
}

TEST_F(FixtureDist, ExactPathWinsOverItsHtmlSibling) {
  // The table made in `SetUp` does not know this file, so the directory is built a second time.
  // Now both `/guide` and `/guide.html` exist, and the request could match either.
  write_file(dir_ / "guide", "plain file named guide");
  auto built = build_assets(dir_);
  ASSERT_TRUE(built.ok());
  FixtureTable with_both(std::move(built.value()));
  EXPECT_EQ(find_asset(with_both.table, "/guide")->path, "/guide");
}

TEST_F(FixtureDist, ServesTheBuiltBytesWithTheirTypesAndNoPolicy) {
  // Comparing with the bytes first written covers the whole path: building, compressing, lookup
  // and decompressing. The header loop checks that no content security policy is sent along with
  // an asset.
  for (const auto& [path, bytes] : files_) {
    auto response = serve(table(), {"velmora://localhost" + path});
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, bytes) << path;
    for (const auto& [name, value] : response.headers) {
      EXPECT_NE(name, "Content-Security-Policy") << path;
    }
  }
  EXPECT_EQ(serve(table(), {"velmora://localhost/assets/index-Ab12.js"}).mime, "text/javascript");
  EXPECT_EQ(serve(table(), {"velmora://localhost/assets/index-Cd34.css"}).mime, "text/css");
  EXPECT_EQ(serve(table(), {"velmora://localhost/logo.png"}).mime, "image/png");
  EXPECT_EQ(serve(table(), {"velmora://localhost/favicon.ico"}).mime, "image/x-icon");
  // The query and fragment are dropped, and `/feed` then falls back to the document. The type is
  // that of the file served, not one guessed from the requested path.
  auto feed = serve(table(), {"velmora://localhost/feed?tab=open#/x"});
  EXPECT_EQ(feed.mime, "text/html");
  EXPECT_EQ(feed.body, files_["/index.html"]);
}

TEST_F(FixtureDist, HashesEveryScript) {
  std::set<std::string> expected;
  // The expected hashes are computed from the original file contents, not taken from the builder,
  // so a hash over the compressed bytes would not match.
  for (const auto& a : fixture_->built) {
    if (a.path.ends_with(".js")) expected.insert(csp_hash_source(files_[a.path]));
  }
  // Sets are compared because the order of the hashes does not matter.
  std::set<std::string> hashes(table().script_hashes.begin(), table().script_hashes.end());
  EXPECT_EQ(hashes, expected);
  EXPECT_EQ(hashes.size(), 2u);
  // The generated source has to carry the hashes too, since that text is what gets compiled into
  // the program.
  const auto source = table_source(fixture_->built);
  for (const auto& h : expected) EXPECT_NE(source.find(h), std::string::npos);
}

TEST(CspHash, IsTheQuotedBase64Sha256) {
  // SHA-256 of "" and of "abc", in standard base64 with padding.
  EXPECT_EQ(csp_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(MimeTypes, FromTheFileExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/a/x.JS", "text/javascript"},
      {"/x.mjs", "text/javascript"},
      {"/x.css", "text/css"},
      {"/x.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/x.svg", "image/svg+xml"},
      {"/x.json", "application/json"},
      {"/x.woff2", "font/woff2"},
      {"/x.wasm", "application/wasm"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  // The extension is matched without regard to case, as `/a/x.JS` shows. A dot in a directory name
  // does not count, so `/dir.d/file` gets the generic type, just like a name without a dot.
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
}

TEST(RequestPath, DropsQueryAndFragmentAndDecodesEscapes) {
  EXPECT_EQ(request_path("velmora://localhost"), "/");
  EXPECT_EQ(request_path("velmora://localhost/"), "/");
  EXPECT_EQ(request_path("velmora://localhost/feed?x=1#/a"), "/feed");
  EXPECT_EQ(request_path("velmora://localhost/a%20b.png"), "/a b.png");
  // An escape that is not two hex digits is kept as it stands, and the request does not fail.
  EXPECT_EQ(request_path("velmora://localhost/bad%zz"), "/bad%zz");
}

TEST(Decompress, RefusesADamagedStream) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // The entry claims 10 original bytes, but its 5 stored bytes are no valid stream.
  AssetEntry broken{"/index.html", "text/html", junk, sizeof junk, 10};
  EXPECT_FALSE(decompress(broken).has_value());
  AssetEntry only[] = {broken};
  EmbeddedAssetTable table{only, {}};
  // The lookup succeeds, as `/` leads to `/index.html`, so the failure arises while decompressing.
  // It must show as a 500, not as a 200 with an empty or partial body.
  EXPECT_EQ(serve(table, {"velmora://localhost/"}).status, 500);
}

TEST(BuildAssets, FailsWithoutADirectory) {
  auto built = build_assets("/nonexistent/velmora-dist");
  ASSERT_FALSE(built.ok());
  // The code is checked as well, so a missing directory is reported as a configuration error and
  // not as an empty build.
  EXPECT_EQ(built.error().code, velmora::ErrorCode::config);
}

// The table compiled into this build is the interface build, byte for byte.
TEST(CompiledTable, MatchesTheInterfaceBuild) {
  const fs::path dist = VELMORA_DIST_DIR;
  // Fatal, because iterating over a missing directory would throw and hide the real cause.
  ASSERT_TRUE(fs::is_directory(dist)) << dist;
  const auto& table = embedded_table();
  std::size_t files = 0;
  std::set<std::string> script_hashes;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Made relative to the build directory with forward slashes, which is the form of the table's
    // keys.
    const std::string path = "/" + fs::relative(item.path(), dist).generic_string();
    const auto* entry = find_asset(table, path);
    ASSERT_NE(entry, nullptr);
    // A non-null entry proves little, since an unknown path falls back to the main document.
    // Comparing the paths is what shows that this very file is in the table.
    ASSERT_EQ(entry->path, path);
    auto response = serve(table, {"velmora://localhost" + path});
    EXPECT_EQ(response.body, read_file(item.path())) << path;
    EXPECT_EQ(response.mime, mime_type_for(path)) << path;
    if (path.ends_with(".js")) script_hashes.insert(csp_hash_source(response.body));
  }
  // The loop shows that each file is in the table; the equal count shows that the table holds
  // nothing beyond them, such as an entry for a file since deleted.
  EXPECT_EQ(table.entries.size(), files);
  EXPECT_EQ(std::set<std::string>(table.script_hashes.begin(), table.script_hashes.end()), script_hashes);
  EXPECT_NE(find_asset(table, "/index.html"), nullptr);
}
