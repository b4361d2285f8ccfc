#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace brimvale {

// Replaces path with bytes in one step: a temporary file in the same folder,
// flushed to disk, then renamed over the target. The temporary file is removed
// on any failure. The new file gets mode less the process umask, as a file
// created with open() would (0666 under umask 077 gives 0600; a token file's
// 0600 never widens).
Result<> writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0666);

// The process umask, read without changing it.
mode_t processUmask();

// The whole regular file, or absent when it cannot be read (missing, a
// folder, a pipe, ...). Only for files this program wrote itself: whatever
// another program may have written is read with readCappedFile
// (platform/capped_file.h).
std::optional<std::string> readWholeFile(const std::string& path);
// readCappedFile without its reason: absent when the file holds more than
// maxBytes or cannot be read.
inline constexpr size_t kSmallFileBytes = size_t{1} << 20;
std::optional<std::string> readBoundedFile(const std::string& path,
                                           size_t maxBytes = kSmallFileBytes);

// Writes all of bytes to the open descriptor fd, resuming after short writes
// and interrupted calls. False when a write fails (errno tells why).
bool writeAll(int fd, std::string_view bytes);

// mkdir -p; fails when the folder is not there afterwards. Every folder it
// creates gets mode 0700 whatever the umask; folders already there are left
// as they are.
Result<> createDirectories(const std::string& path);

}  // namespace brimvale
