#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace brimvale {

// Replaces path with bytes in one step: a temporary file in the same folder,
// flushed to disk, then renamed over the target. The temporary file is removed
// on any failure. The new file gets mode less the process umask, as a file
// created with open() would (0666 under umask 077 gives 0600; a token file's
// 0600 never widens). Returns an error text on failure.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes,
                                               mode_t mode = 0666);

// The process umask, read without changing it.
mode_t processUmask();

// The whole file, or absent when it cannot be read (missing, a folder, a
// FIFO or device: only regular files are read, and opening never blocks), or
// when it holds more than maxBytes.
std::optional<std::string> readWholeFile(const std::string& path,
                                         size_t maxBytes = size_t(256) << 20);

// Writes all of bytes to the open descriptor fd, resuming after short writes
// and interrupted calls. False when a write fails (errno tells why).
bool writeAll(int fd, std::string_view bytes);

// mkdir -p; returns an error text on failure.
std::optional<std::string> createDirectories(const std::string& path);

}  // namespace brimvale
