#include "platform/sqlite_copy.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/utf8_text.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;

std::string errnoText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// Copies source into a new file `name` inside the folder open as dirFd, with
// mode 0600. The target must not exist yet and is never a followed link. A copy
// that fails half way is removed again, so the folder holds only whole copies.
void copyInto(const std::string& source, int dirFd, const std::string& name) {
  // O_NONBLOCK: a FIFO named like a database must not block the open.
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.fd < 0) return;
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  FileDescriptor out(
      ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return;
  bool ok = ::fchmod(out.fd, 0600) == 0;  // the umask may have narrowed it further
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      ok = writeAll(out.fd, std::string_view(buffer, static_cast<size_t>(n)));
    }
  }
  if (!ok) ::unlinkat(dirFd, name.c_str(), 0);
}

// The limits of the connection body is running on, for stepRow(). One
// connection at a time per thread; nested copies keep their own.
struct QueryLimits {
  std::chrono::steady_clock::time_point deadline;
  int64_t rows = 0;
  bool timedOut = false;
};
thread_local QueryLimits* currentLimits = nullptr;

int onProgress(void* context) {
  auto* limits = static_cast<QueryLimits*>(context);
  if (std::chrono::steady_clock::now() >= limits->deadline) limits->timedOut = true;
  return limits->timedOut ? 1 : 0;
}

// The pid at the end of "kestrune-<label>-<pid>", or 0.
pid_t copyFolderPid(std::string_view name) {
  constexpr std::string_view kPrefix = "kestrune-";
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash < kPrefix.size() || dash + 1 == name.size()) return 0;
  int64_t pid = 0;
  for (char c : name.substr(dash + 1)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

int removeStaleCopyFolders() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return 0;
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    pid_t pid = copyFolderPid(entry->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
    const std::string path = (base / entry->d_name).string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (fs::remove_all(path, ec) > 0 && !ec) ++removed;
  }
  ::closedir(dir);
  return removed;
}

int stepRow(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (QueryLimits* limits = currentLimits) {
    if (limits->timedOut)
      throw StoreError::sqlite("query stopped after " + std::to_string(kQueryDeadlineSeconds) +
                               " s");
    if (rc == SQLITE_ROW && ++limits->rows > kMaxQueryRows)
      throw StoreError::sqlite("query stopped after " + std::to_string(kMaxQueryRows) + " rows");
  }
  return rc;
}

PrivateTempFolder::PrivateTempFolder(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    throw StoreError::sqlite("invalid temporary folder name: " + name);
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) throw StoreError::sqlite("temporary directory: " + ec.message());
  std::string path = (base / name).string();

  // Whatever is at the path now: a stale folder (or file) of our own goes; a
  // link or anything owned by someone else is refused and left untouched.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      throw StoreError::sqlite(path + ": refusing a symbolic link in place of the copy folder");
    if (st.st_uid != ::geteuid())
      throw StoreError::sqlite(path + ": refusing a folder owned by another user");
    fs::remove_all(path, ec);  // never follows links inside; a failure shows in mkdir
  } else if (errno != ENOENT) {
    throw StoreError::sqlite(errnoText(path, errno));
  }

  // mkdir never follows a link; anything that appeared in between makes it fail.
  if (::mkdir(path.c_str(), 0700) != 0) throw StoreError::sqlite(errnoText(path, errno));
  path_ = path;

  // Make sure what we opened is the folder we made, and that no umask loosened
  // or narrowed its mode.
  FileDescriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0 || st.st_uid != ::geteuid() ||
      ::fchmod(dir.fd, 0700) != 0) {
    int error = errno;
    fs::remove_all(path_, ec);
    throw StoreError::sqlite(errnoText(path, error));
  }
}

PrivateTempFolder::~PrivateTempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void withSQLiteCopyRun(const std::string& path, const std::string& label,
                       const std::function<void(sqlite3*)>& body) {
  static std::once_flag staleRemoved;
  std::call_once(staleRemoved, [] { removeStaleCopyFolders(); });
  PrivateTempFolder folder("kestrune-" + label + "-" + std::to_string(::getpid()));
  const std::string base = fs::path(path).filename().string();
  {
    FileDescriptor dir(
        ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) throw StoreError::sqlite(errnoText(folder.path(), errno));
    if (!base.empty()) {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        copyInto(path + suffix, dir.fd, base + suffix);
      }
    }
  }

  const std::string copy = folder.path() + "/" + base;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK || db == nullptr) {
    std::string message = db ? sqlite3_errmsg(db) : "open failed";
    sqlite3_close_v2(db);
    throw StoreError::sqlite(message);
  }
  // Closed before the folder goes, also when body throws.
  struct Connection {
    sqlite3* db;
    ~Connection() { sqlite3_close_v2(db); }
  } connection{db};
  QueryLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kQueryDeadlineSeconds);
  sqlite3_progress_handler(db, 1000, onProgress, &limits);
  struct Scope {
    QueryLimits* outer;
    ~Scope() { currentLimits = outer; }
  } scope{currentLimits};
  currentLimits = &limits;
  body(db);
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(stmt); }

std::optional<std::string> optionalColumnText(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (!text) return std::nullopt;
  return replaceInvalidUTF8(std::string_view(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes(stmt, column))));
}

std::optional<int64_t> integerColumn(sqlite3_stmt* stmt, int column) {
  const int type = sqlite3_column_type(stmt, column);
  if (type == SQLITE_FLOAT || type == SQLITE_TEXT) {
    // 2^63 is exact as a double; SQLite would clamp anything beyond it.
    const double d = sqlite3_column_double(stmt, column);
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
      return std::nullopt;
  }
  return sqlite3_column_int64(stmt, column);
}

std::optional<double> realColumn(sqlite3_stmt* stmt, int column) {
  const double d = sqlite3_column_double(stmt, column);
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  return optionalColumnText(stmt, column).value_or(std::string());
}

}  // namespace brimvale
