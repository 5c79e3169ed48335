// The SQLite layer others build on: migrations run once and in order, typed errors, rollback.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/app.hpp"
#include "store/db.hpp"
#include "store/migrations.hpp"

namespace velmora::testing {
namespace {

// Registered out of order on purpose: versions run by number, after "core".
VELMORA_MIGRATION("ztest", 2, "INSERT INTO ztest_log (step) VALUES ('two');");
// Version 2 inserts into the table that version 1 creates, so running the two in the order they
// are registered would fail on a missing table.
VELMORA_MIGRATION("ztest", 1,
                  "CREATE TABLE ztest_log (n INTEGER PRIMARY KEY, step TEXT NOT NULL UNIQUE);"
                  "INSERT INTO ztest_log (step) VALUES ('one');");

// Each test gets its own temporary directory, so rows written by one test are never seen by
// another.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-store-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // is copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call opens the same directory, so a second call within one test stands for a restart on
  // an existing database.
  std::unique_ptr<App> open() {
    Config c;
    c.data_dir = dir_;
    return open_app(c);
  }
  std::filesystem::path dir_;
};

TEST_F(Store, MigrationsRunOnceInOrder) {
  {
    // The scope ends the first app before the second opens. The connection is declared after the
    // app, so it is given back while its database still exists.
    auto app = open();
    auto conn = app->db.lease();
    auto steps = conn->all("SELECT step FROM ztest_log ORDER BY n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text(0), "one");
    EXPECT_EQ(steps[1].text(0), "two");
  }
  auto app = open();  // a second start applies nothing again
  auto conn = app->db.lease();
  // Opening the app has already migrated the schema, so a direct call finds nothing left to apply
  // and returns 0.
  EXPECT_EQ(store::migrate(*conn), 0);
  EXPECT_EQ(conn->one("SELECT COUNT(*) FROM ztest_log")->integer(0), 2);
  EXPECT_TRUE(conn->one("SELECT 1 FROM schema_migrations WHERE feature = 'core' AND version = 1"));
}

TEST_F(Store, TypedErrorsAndRollback) {
  auto app = open();
  auto conn = app->db.lease();
  // 'one' is already there from the first migration, so this breaks UNIQUE; the null on the next
  // line breaks NOT NULL.
  EXPECT_THROW(conn->exec("INSERT INTO ztest_log (step) VALUES (?)", {"one"}), store::ConstraintError);
  EXPECT_THROW(conn->exec("INSERT INTO ztest_log (step) VALUES (?)", {nullptr}), store::ConstraintError);
  EXPECT_THROW(conn->exec("SELECT * FROM no_such_table"), store::Error);
  {
    // The row is inserted successfully, so its absence after the block can only come from the
    // transaction undoing it when it is destroyed uncommitted.
    store::Transaction tx(*conn);
    conn->exec("INSERT INTO ztest_log (step) VALUES (?)", {"three"});
  }  // left without commit
  EXPECT_FALSE(conn->one("SELECT 1 FROM ztest_log WHERE step = ?", {"three"}));
  {
    store::Transaction tx(*conn);
    conn->exec("INSERT INTO ztest_log (step) VALUES (?)", {"four"});
    tx.commit();
  }
  EXPECT_TRUE(conn->one("SELECT 1 FROM ztest_log WHERE step = ?", {"four"}));
  // Values go in as parameters, never as SQL.
  conn->exec("INSERT INTO ztest_log (step) VALUES (?)", {"x'); DROP TABLE ztest_log; --"});
  // The four rows are 'one', 'two', 'four' and the hostile text stored as plain data; 'three' was
  // rolled back.
  EXPECT_EQ(conn->one("SELECT COUNT(*) FROM ztest_log")->integer(0), 4);
}

// An unopenable database is reported with its path and the cause, not SQLite's bare words.
TEST_F(Store, OpenFailuresNameThePathAndTheCause) {
  struct Case {
    const char* name;
    std::filesystem::path file;
    const char* cause;
  };
  std::filesystem::create_directories(dir_ / "a-directory.db");
  std::vector<Case> cases = {
      {"missing directory", dir_ / "missing" / "velmora.db", "does not exist"},
      {"not a file", dir_ / "a-directory.db", "is not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      // The constructor has to throw, so the next line is reached only when a bad path was opened.
      store::Conn conn(c.file);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const store::Error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.file.string()), std::string::npos) << c.name << ": " << what;
      EXPECT_NE(what.find(c.cause), std::string::npos) << c.name << ": " << what;
    }
  }
  // A full disk is hard to stage in a test, so its errno is handed straight to the function that
  // words the message.
  EXPECT_NE(store::describe_file_problem(dir_ / "x.db", ENOSPC).find("is full"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
