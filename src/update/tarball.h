#pragma once
// Unpacking a release tarball (gzip-compressed tar) without trusting it.

#include <cstdint>
#include <optional>
#include <string>

namespace brimvale {

struct TarballLimits {
  std::uint64_t maxBytes = std::uint64_t{1} << 30;  // all file contents together
  std::size_t maxEntries = 100000;
};

// Extracts archive into the existing folder dest. Refuses the whole archive
// at the first entry that is absolute, holds a ".." component, is a device,
// pipe or socket, or is a link whose target lies outside dest; also a
// truncated or corrupt archive, and one beyond the limits. Owners are not
// restored and set-id bits are dropped. On failure dest may hold a part of
// the archive: the caller removes it. Returns a Korean text naming the
// failure, or nothing on success.
std::optional<std::string> extractTarball(const std::string& archive, const std::string& dest,
                                          const TarballLimits& limits = {});

}  // namespace brimvale
