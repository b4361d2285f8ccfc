/*
 * Implements the out-of-line parts of the file caches: a memory estimate for event lists, and the
 * check that tells a file that was only appended to from one that was rewritten. stillIn reopens
 * the file and uses holdsAt, a pread loop, to compare the stored head and edge bytes with what now
 * sits at start and just before committed.
 */
#include "collection/readers/file_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brimvale::jsonl {
namespace {

bool holdsAt(int fd, uint64_t offset, const std::string& bytes) {
  std::string found(bytes.size(), '\0');
  size_t done = 0;
  while (done < found.size()) {
    ssize_t n = ::pread(fd, found.data() + done, found.size() - done,
                        static_cast<off_t>(offset + done));
    // A read cut short by a signal is retried at the same position.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return found == bytes;
}

}  // namespace

size_t eventsBytes(const std::vector<UsageEvent>& events) {
  size_t total = events.capacity() * sizeof(UsageEvent);
  for (const auto& e : events) total += heapBytes(e.model) + heapBytes(e.provider);
  return total;
}

size_t MergedEvents::memoryBytes() const { return events_ ? eventsBytes(*events_) : 0; }

bool FileEdges::stillIn(const std::string& path, uint64_t start, uint64_t committed) const {
  // This also keeps committed - edge.size() below from wrapping around.
  if (committed < start + edge.size()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool same = holdsAt(fd, start, head) && holdsAt(fd, committed - edge.size(), edge);
  ::close(fd);
  return same;
}

}  // namespace brimvale::jsonl
