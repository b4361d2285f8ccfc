#pragma once
// Opening another tool's SQLite database without touching it: the database
// and its "-wal"/"-shm" companions are copied into a private temporary folder
// and the copy is opened. The tool's own files are never opened or locked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace brimvale {

// A folder named `name` in the system temporary directory, created afresh
// with mode 0700. A pre-existing symlink or a folder owned by another user at
// that path is refused (StoreError), never followed. Removed with its content
// when the object goes away.
class PrivateTempFolder {
 public:
  explicit PrivateTempFolder(const std::string& name);  // throws StoreError
  ~PrivateTempFolder();
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies path, path-wal and path-shm (those that exist and are regular files)
// into a private folder "kestrune-" + label + "-" + pid, with mode 0600, and
// returns the open copy's connection to body. The connection is always closed
// and the folder always removed. Throws StoreError when the folder or the open
// fails; body's own exceptions pass through.
//
// Everything body runs on the connection shares one deadline
// (kQueryDeadline): a statement still running then is interrupted, and
// stepRow() reports it. The first call of a process also removes the copy
// folders that runs which no longer exist left behind (killed, crashed).
void withSQLiteCopyRun(const std::string& path, const std::string& label,
                       const std::function<void(sqlite3*)>& body);

// withSQLiteCopyRun with body's value as the result. A StoreError, from the
// copy or thrown by body (a statement that failed), becomes the failure;
// body's other exceptions pass through.
template <typename Body>
auto withSQLiteCopy(const std::string& path, const std::string& label, Body&& body)
    -> Result<std::invoke_result_t<Body&, sqlite3*>> {
  using Value = std::invoke_result_t<Body&, sqlite3*>;
  try {
    if constexpr (std::is_void_v<Value>) {
      withSQLiteCopyRun(path, label, [&](sqlite3* db) { body(db); });
      return {};
    } else {
      std::optional<Value> value;
      withSQLiteCopyRun(path, label, [&](sqlite3* db) { value.emplace(body(db)); });
      return std::move(*value);
    }
  } catch (const StoreError& error) {
    return errorOf(error);
  }
}

inline constexpr int kQueryDeadlineSeconds = 6;
inline constexpr int64_t kMaxQueryRows = 1'000'000;

// sqlite3_step for the readers of a tool's database: throws StoreError when
// the connection's deadline has passed or when more than kMaxQueryRows rows
// were stepped on it (a recursive view never ends; a row list that large
// would exhaust memory), otherwise returns what sqlite3_step returned.
int stepRow(sqlite3_stmt* stmt);

// The folders "kestrune-<label>-<pid>" in the temporary folder whose process
// is gone, owned by this user; removed (links are never followed). Returns
// how many were removed.
int removeStaleCopyFolders();

// A prepared statement on the copy, finalized when it goes out of scope.
struct SQLiteStatement {
  sqlite3_stmt* stmt = nullptr;
  SQLiteStatement() = default;
  SQLiteStatement(const SQLiteStatement&) = delete;
  SQLiteStatement& operator=(const SQLiteStatement&) = delete;
  ~SQLiteStatement();
};

// The text of a result column of the current row, all its bytes (also NULs),
// with every ill-formed UTF-8 sequence replaced by U+FFFD (another program's
// database may hold any bytes; what we pass on must be UTF-8).
// A NULL column gives nothing from the first and an empty text from the second.
std::optional<std::string> optionalColumnText(sqlite3_stmt* stmt, int column);
std::string columnText(sqlite3_stmt* stmt, int column);

// Numbers of a result column that are usable as record values: a real that
// is not finite (SQLite keeps 9e999 as +Inf) or, for the integer, outside the
// 64-bit range is malformed and gives nothing. An integer column gives itself,
// a real its value truncated toward zero, NULL and texts what SQLite converts
// them to.
std::optional<int64_t> integerColumn(sqlite3_stmt* stmt, int column);
std::optional<double> realColumn(sqlite3_stmt* stmt, int column);

}  // namespace brimvale
