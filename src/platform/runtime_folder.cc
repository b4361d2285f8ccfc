/*
 * Picks the folder for the user's sockets. It uses an absolute XDG_RUNTIME_DIR if one is set.
 * Otherwise it uses brimvale-<uid> under an absolute TMPDIR or /tmp, created with mode 0700.
 * Either way checkPrivateFolder must accept the folder, and any refusal comes back as an Error in
 * domain RuntimeFolder that names the path and the reason.
 */
#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brimvale {
namespace {

Error refused(const std::string& path, const std::string& why) {
  return Error{"RuntimeFolder", 1, path + ": " + why};
}

bool absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string octal(mode_t mode) {
  char text[8];
  // Only the permission bits are printed, as four octal digits: a folder with st_mode 040755 gives
  // "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

RuntimeEnvironment RuntimeEnvironment::fromProcess() {
  RuntimeEnvironment environment;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) environment.xdgRuntimeDir = runtime;
  if (const char* tmp = std::getenv("TMPDIR")) environment.tmpDir = tmp;
  return environment;
}

Result<> checkPrivateFolder(const std::string& path) {
  struct stat st {};
  // lstat, not stat, so a link is seen as itself and refused below rather than followed to its
  // target.
  if (::lstat(path.c_str(), &st) != 0) return refused(path, std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return refused(path, "a symbolic link, not a folder of this user's own");
  if (!S_ISDIR(st.st_mode)) return refused(path, "not a folder");
  if (st.st_uid != ::getuid())
    return refused(path, "belongs to user id " + std::to_string(st.st_uid) + ", not to this user");
  // Any group or other bit fails: 0700 passes, while 0750 or 0701 is refused.
  if ((st.st_mode & 077) != 0)
    return refused(path, "mode " + octal(st.st_mode) + " lets other users in (0700 expected)");
  return {};
}

Result<std::string> privateRuntimeFolder(const RuntimeEnvironment& environment) {
  // An empty or relative XDG_RUNTIME_DIR is skipped. A set but unacceptable one is refused, not
  // replaced by the temporary-folder fallback.
  if (absolute(environment.xdgRuntimeDir)) {
    if (auto checked = checkPrivateFolder(environment.xdgRuntimeDir); !checked)
      return checked.error();
    return environment.xdgRuntimeDir;
  }
  const std::string tmp = absolute(environment.tmpDir) ? environment.tmpDir : "/tmp";
  const std::string folder = tmp + "/brimvale-" + std::to_string(::getuid());
  // mkdir never follows a link; a folder already there is checked like any
  // other, so one planted by somebody else is refused, not used.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    ::chmod(folder.c_str(), 0700);  // whatever the umask took away
  } else if (errno != EEXIST) {
    return refused(folder, std::strerror(errno));
  }
  if (auto checked = checkPrivateFolder(folder); !checked) return checked.error();
  return folder;
}

}  // namespace brimvale
