/*
 * Reads a file into memory only when it is a regular file no larger than a cap, and reports each
 * refusal as an Error in domain File whose code is a FileProblem. A small guard owns the
 * descriptor and closes it on every return path. The size is checked once from fstat before
 * reading and again as each chunk arrives.
 */
#include "platform/capped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brimvale {
namespace {

constexpr const char* kDomain = "File";

Error problem(FileProblem kind, std::string description) {
  return Error{kDomain, static_cast<int>(kind), std::move(description)};
}

// Used for messages only: 1572864 bytes prints as "1.5 MiB".
std::string mebibytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool isFileProblem(const Error& error, FileProblem kind) {
  // Both the domain and the code must match.
  return error.domain == kDomain && error.code == static_cast<int>(kind);
}

Result<std::string> readCappedFile(const std::string& path, std::size_t cap) {
  // Non-blocking, so opening a named pipe does not wait for a writer; it is
  // then refused as not a regular file.
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    const int err = errno;
    // A missing file, or a missing folder on the way to it, is reported as missing; every other
    // open failure is reported as unreadable.
    return problem(err == ENOENT || err == ENOTDIR ? FileProblem::missing : FileProblem::unreadable,
                   path + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0)
    return problem(FileProblem::unreadable, path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return problem(FileProblem::notRegular, path + ": not a regular file");
  const auto tooLarge = [&](double size) {
    return problem(FileProblem::tooLarge, path + " is " + mebibytes(size) + ", more than the " +
                                              mebibytes(static_cast<double>(cap)) +
                                              " it may hold; it is not read");
  };
  if (static_cast<unsigned long long>(st.st_size) > cap)
    return tooLarge(static_cast<double>(st.st_size));
  std::string bytes;
  // Reserving the stated size avoids regrowth in the usual case; here that size is at most cap.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return problem(FileProblem::unreadable, path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    // Checked before appending, so memory never holds more than cap bytes even when the file grows
    // after fstat.
    if (bytes.size() + static_cast<std::size_t>(n) > cap) {
      // It grew while being read.
      return tooLarge(static_cast<double>(bytes.size() + static_cast<std::size_t>(n)));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace brimvale
