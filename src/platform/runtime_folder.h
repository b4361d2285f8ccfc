#pragma once
// Where the user's sockets live: $XDG_RUNTIME_DIR, the folder the session
// gives each user for them, or, when that is not set, a folder of the user's
// own under the temporary folder ("brimvale-<uid>", created 0700). Either is
// used only when it is a real folder (not a link) that belongs to this user
// and that nobody else may enter; a folder anyone else could plant a socket
// in is refused with the reason.

#include <string>

#include "platform/result.h"

namespace brimvale {

struct RuntimeEnvironment {
  std::string xdgRuntimeDir;  // $XDG_RUNTIME_DIR; a relative path counts as unset
  std::string tmpDir;         // $TMPDIR; "/tmp" when empty or relative
  // The process environment.
  static RuntimeEnvironment fromProcess();
};

Result<std::string> privateRuntimeFolder(const RuntimeEnvironment& environment);

// Ok when path is a folder (not a link) owned by this user with no access
// for group or others.
Result<> checkPrivateFolder(const std::string& path);

}  // namespace brimvale
