/*
 * Checks withSQLiteCopy(path, tag, body). It copies a SQLite database, including rows still in its
 * write-ahead log, into a private per-run folder, hands the body a connection to the copy, and
 * removes the folder afterwards. The source files keep their hashes. StoreError failures come back
 * as a failed result carrying SQLite's message, while other exceptions from the body pass through.
 * A symlinked or foreign copy folder is refused. removeStaleCopyFolders clears folders left by
 * processes that are gone. The SQLiteStatement, columnText, integerColumn and realColumn helpers
 * are checked at the end.
 */
#include "platform/sqlite_copy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <functional>

#include "support/sqlite_test_util.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using test::SQLiteFile;

// Returns column 0 of the first row, or 0 when there is no row. A prepare error such as a missing
// table is thrown as StoreError, and the tests below expect withSQLiteCopy to turn it into a
// failed result.
int64_t countRows(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    throw StoreError::sqlite(sqlite3_errmsg(db));
  int64_t n = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

// tmp gives the tests copyFolder(tag), the folder path a tag uses, and copyFolders(), what is left
// behind. home holds the source databases.
class SQLiteCopyTest : public ::testing::Test {
 protected:
  test::ScopedTempDirectory tmp;
  test::TempDir home;
};

TEST_F(SQLiteCopyTest, SeesRowsThatAreOnlyInTheWriteAheadLogOfAnOpenWriter) {
  const std::string path = home / "tool/stats.db";
  SQLiteFile writer(path);
  // With autocheckpoint off, SQLite never moves the log into the main file. The TRUNCATE
  // checkpoint right after CREATE empties the log, so the three rows inserted next exist only in
  // -wal. A copy of the main file alone would count 0, not 3.
  writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  writer.exec("CREATE TABLE t(x INTEGER);");
  writer.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  writer.exec("INSERT INTO t VALUES (1), (2), (3);");
  ASSERT_GT(fs::file_size(path + "-wal"), 0u);  // the rows live only in the log
  // The hashes prove the read did not write to the source, for instance by checkpointing its log.
  const auto before = test::databaseHashes(path);

  int64_t rows = withSQLiteCopy(path, "test", [](sqlite3* db) {
                   return countRows(db, "SELECT count(*) FROM t");
                 }).value();

  EXPECT_EQ(rows, 3);
  EXPECT_EQ(test::databaseHashes(path), before);
  EXPECT_TRUE(tmp.copyFolders().empty());
}

TEST_F(SQLiteCopyTest, CopiesArePrivateAndTheFolderIsOnlyOurs) {
  const std::string path = home / "a.db";
  SQLiteFile(path).exec("CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  // With umask 0, the 0600 file and 0700 folder below must come from explicit modes. An ASSERT
  // inside the body returns only from the lambda.
  mode_t oldMask = ::umask(0);  // a permissive umask must not widen anything
  auto copied = withSQLiteCopy(path, "modes", [&](sqlite3* db) {
    std::string copy = sqlite3_db_filename(db, "main");
    struct stat st {};
    ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::lstat(fs::path(copy).parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The copy sits directly in the folder the tag names.
    EXPECT_EQ(fs::path(copy).parent_path().string(), tmp.copyFolder("modes"));
  });
  ::umask(oldMask);
  EXPECT_TRUE(copied);
  EXPECT_TRUE(tmp.copyFolders().empty());
}

// Every way a read can end leaves the tool's files as they were and no copy
// folder behind.
TEST_F(SQLiteCopyTest, FailuresLeaveNoFolderAndTheSourceUnchanged) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* expectedMessage;
  };
  // "failed open" creates nothing, so the source path does not exist at all.
  const Case cases[] = {
      {"not a database",
       [](const std::string& p) { test::writeFile(p, std::string(4096, 'x')); },
       "file is not a database"},
      {"missing table",
       [](const std::string& p) { SQLiteFile(p).exec("CREATE TABLE other(x);"); },
       "no such table: t"},
      {"failed open", [](const std::string&) {}, "unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir / "x.db";
    c.make(path);
    const auto before = test::databaseHashes(path);
    const auto rows = withSQLiteCopy(
        path, "fail", [](sqlite3* db) { return countRows(db, "SELECT count(*) FROM t"); });
    EXPECT_FALSE(rows) << "expected a StoreError";
    if (!rows) {
      EXPECT_EQ(rows.error().description, c.expectedMessage);
    }
    // This must hold even when no source file exists.
    EXPECT_EQ(test::databaseHashes(path), before);
    EXPECT_TRUE(tmp.copyFolders().empty());
  }
}

TEST_F(SQLiteCopyTest, BodyExceptionsPassThroughAndTheFolderStillGoes) {
  const std::string path = home / "a.db";
  SQLiteFile(path).exec("CREATE TABLE t(x);");
  // A body exception that is not a StoreError is rethrown unchanged, and the copy folder is still
  // removed on the way out.
  EXPECT_THROW((void)withSQLiteCopy(path, "body", [](sqlite3*) { throw std::logic_error("boom"); }),
               std::logic_error);
  EXPECT_TRUE(tmp.copyFolders().empty());
}

TEST_F(SQLiteCopyTest, AStaleFolderOfOurOwnIsReplaced) {
  const std::string path = home / "a.db";
  SQLiteFile(path).exec("CREATE TABLE t(x); INSERT INTO t VALUES (7);");
  // A leftover folder for the same tag is replaced, so the read sees the fresh copy's value 7, not
  // the old file.
  test::writeFile(tmp.copyFolder("stale") + "/a.db", "left over");
  EXPECT_EQ(withSQLiteCopy(path, "stale",
                           [](sqlite3* db) { return countRows(db, "SELECT x FROM t"); })
                .value(),
            7);
  EXPECT_TRUE(tmp.copyFolders().empty());
}

TEST_F(SQLiteCopyTest, APlantedSymlinkIsRefusedAndNothingIsWrittenThroughIt) {
  const std::string path = home / "a.db";
  SQLiteFile(path).exec("CREATE TABLE t(x);");
  test::TempDir target;
  // The tag's folder path is a symlink to another directory. The call must fail before the body
  // runs, write nothing into the target, and leave the link in place.
  ASSERT_EQ(::symlink(target.path().c_str(), tmp.copyFolder("link").c_str()), 0);

  bool ran = false;
  EXPECT_FALSE(withSQLiteCopy(path, "link", [&](sqlite3*) { ran = true; }));

  EXPECT_FALSE(ran);
  EXPECT_TRUE(fs::is_empty(target.path()));
  EXPECT_TRUE(fs::is_symlink(tmp.copyFolder("link")));  // refused, not removed
  EXPECT_TRUE(fs::is_directory(target.path()));
}

TEST_F(SQLiteCopyTest, AFolderOwnedBySomeoneElseIsRefused) {
  const std::string folder = tmp.copyFolder("foreign");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  test::writeFile(folder + "/theirs", "x");
  // Without root the chown fails, so ownership cannot be faked. The name follows the
  // kestrune-<tag>-<pid> pattern seen below, and the other user's file must survive the refusal.
  if (::chown(folder.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to fake an owner";
  EXPECT_THROW(PrivateTempFolder("kestrune-foreign-" + std::to_string(getpid())), StoreError);
  EXPECT_TRUE(fs::exists(folder + "/theirs"));
}

// Column texts keep every byte (also a NUL inside) and NULL reads as empty.
TEST(SQLiteStatement, ColumnTextsKeepAllBytes) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  {
    SQLiteStatement row;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(x'610062' AS TEXT), NULL, 'k'", -1, &row.stmt,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row.stmt), SQLITE_ROW);
    // columnText keeps the whole byte length, so the embedded NUL is not a terminator, and SQL
    // NULL becomes the empty string.
    EXPECT_EQ(columnText(row.stmt, 0), std::string("a\0b", 3));
    EXPECT_EQ(columnText(row.stmt, 1), "");
    EXPECT_EQ(columnText(row.stmt, 2), "k");
  }  // finalized here, so the connection closes cleanly
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// Forks a child that exits at once and reaps it, so the returned pid names a process that has
// ended.
pid_t deadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// A run that was killed leaves its copy folder behind; the next run removes
// the folders whose process is gone, and nothing else.
TEST_F(SQLiteCopyTest, FoldersOfRunsThatAreGoneAreRemoved) {
  // Two folders of the dead pid are removed. The folder of the parent pid, which is alive, stays.
  // kestrune-notes stays because it has no pid suffix. The symlink named for the dead pid stays
  // too, and its target is not followed.
  const std::string dead = std::to_string(deadPid());
  const std::string base = tmp.path() + "/kestrune-";
  test::writeFile(base + "gjc-" + dead + "/stats.db", "copy");
  test::writeFile(base + "cursor-composer-" + dead + "/state.vscdb", "copy");
  test::writeFile(base + "grok-" + std::to_string(getppid()) + "/grok.db", "alive");
  test::writeFile(tmp.path() + "/kestrune-notes/keep", "not a copy folder");
  test::writeFile(home / "target/keep", "never followed");
  fs::create_directory_symlink(home / "target", base + "link-" + dead);

  EXPECT_EQ(removeStaleCopyFolders(), 2);

  std::vector<std::string> left = tmp.copyFolders();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kestrune-grok-" + std::to_string(getppid()),
                                            "kestrune-link-" + dead, "kestrune-notes"}));
  EXPECT_TRUE(fs::exists(home / "target/keep"));
}

// integerColumn truncates reals toward zero (12.9 gives 12, -12.9 gives -12), reads the text '77'
// as 77 and NULL as 0. It gives nullopt for the infinities from ±9e999 and for values past the
// int64 range, such as 1e300 and 9.3e18, which is above INT64_MAX, about 9.22e18. realColumn
// rejects the infinities. Text that is not valid UTF-8 comes back with U+FFFD in place of the bad
// byte.
TEST(SQLiteColumns, NumbersOutOfRangeAreMalformed) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT 12, 12.9, -12.9, 9e999, -9e999, 1e300, '77', NULL, "
                               "9223372036854775807, 9.3e18, CAST(X'61FF' AS TEXT)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  using I = std::optional<int64_t>;
  EXPECT_EQ(integerColumn(stmt, 0), I(12));
  EXPECT_EQ(integerColumn(stmt, 1), I(12));
  EXPECT_EQ(integerColumn(stmt, 2), I(-12));
  EXPECT_EQ(integerColumn(stmt, 3), std::nullopt);
  EXPECT_EQ(integerColumn(stmt, 4), std::nullopt);
  EXPECT_EQ(integerColumn(stmt, 5), std::nullopt);
  EXPECT_EQ(integerColumn(stmt, 6), I(77));
  EXPECT_EQ(integerColumn(stmt, 7), I(0));
  EXPECT_EQ(integerColumn(stmt, 8), I(INT64_MAX));
  EXPECT_EQ(integerColumn(stmt, 9), std::nullopt);
  EXPECT_EQ(realColumn(stmt, 1), 12.9);
  EXPECT_EQ(realColumn(stmt, 3), std::nullopt);
  EXPECT_EQ(realColumn(stmt, 4), std::nullopt);
  EXPECT_EQ(columnText(stmt, 10), "a\xEF\xBF\xBD");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
}  // namespace brimvale
