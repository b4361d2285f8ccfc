/*
 * Writes files so a reader sees either the old content or the whole new content, reads files under
 * a size bound, and creates folder chains private to the user. writeFileAtomically stages the
 * bytes in a hidden temporary sibling through writeAll. It applies the requested mode less
 * processUmask, then renames the sibling over the target. The bounded readers hand the work to
 * readCappedFile and drop its reason.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capped_file.h"

namespace brimvale {
namespace {

// Every failure here has domain AtomicFile and code 1; only the text, which is the step plus the
// system's message for err, tells them apart.
Error fileError(std::string what, int err) {
  return Error{"AtomicFile", 1, std::move(what) + ": " + std::strerror(err)};
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  // A write may accept fewer bytes than asked, so the loop moves past what was taken; a call
  // interrupted by a signal (EINTR) is simply retried.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

Result<> writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  std::filesystem::path target(path);
  // The temporary file sits in the target's folder so the final rename stays on one filesystem;
  // for /a/b.txt the template is /a/.b.txt.XXXXXX, whose six Xs mkstemp replaces in place.
  std::string tmpl =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fileError("create temporary file", errno);
  auto fail = [&](const char* what) {
    // errno is saved first because close and unlink may overwrite it.
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fileError(what, err);
  };
  // mkstemp creates the file as 0600, so the final mode is set explicitly; 0644 under umask 022
  // stays 0644.
  if (::fchmod(fd, mode & ~processUmask() & 07777) != 0) return fail("set permissions");
  if (!writeAll(fd, bytes)) return fail("write");
  // Flushing before the rename keeps a crash from leaving the target replaced by an empty or
  // partial file.
  if (::fsync(fd) != 0) return fail("flush");
  // Handled apart from fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fileError("close", err);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fileError("rename", err);
  }
  return {};
}

mode_t processUmask() {
  // Linux reports it in /proc; setting and restoring it would race with other
  // threads creating files.
  if (auto status = readBoundedFile("/proc/self/status")) {
    // Searching with the leading newline matches the field name only at the start of a line; the
    // octal digits after the tab are parsed, so "0022" gives 022.
    size_t at = status->find("\nUmask:");
    if (at != std::string::npos) {
      mode_t mask = 0;
      size_t i = at + 7;
      while (i < status->size() && ((*status)[i] == '\t' || (*status)[i] == ' ')) ++i;
      bool digits = false;
      for (; i < status->size() && (*status)[i] >= '0' && (*status)[i] <= '7'; ++i, digits = true)
        mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>((*status)[i] - '0'));
      if (digits) return mask & 0777;
    }
  }
  // Fallback when /proc gives no value: umask can only be read by setting it, so the
  // set-and-restore pair is serialized among callers of this function.
  static std::mutex lock;
  std::lock_guard guard(lock);
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

std::optional<std::string> readBoundedFile(const std::string& path, size_t maxBytes) {
  auto bytes = readCappedFile(path, maxBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

std::optional<std::string> readWholeFile(const std::string& path) {
  return readBoundedFile(path, std::numeric_limits<size_t>::max());
}

Result<> createDirectories(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The missing folders, innermost first.
  std::vector<fs::path> missing;
  // Walks up from path until a part exists or nothing is left; for a/b/c with only a present,
  // missing holds a/b/c, then a/b.
  for (fs::path p = path; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(p, ec)) break;
    missing.push_back(p);
  }
  // Created outermost first, since mkdir needs the parent to exist.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno != EEXIST) return fileError(it->string(), errno);
      continue;  // made by someone else meanwhile; theirs to keep as it is
    }
    // What it holds is the user's alone, whatever the umask took away or left.
    ::chmod(it->c_str(), 0700);
  }
  // This check also fails when an existing part of path is a file rather than a folder.
  if (!fs::is_directory(path, ec)) return Error{"AtomicFile", 1, path + ": not a folder"};
  return {};
}

}  // namespace brimvale
