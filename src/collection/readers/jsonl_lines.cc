/*
 * Helpers shared by the usage readers. They find files recursively, read whole files or stream
 * them in pieces that end at a line feed, stamp files for change checks, search text for
 * substrings with vector compares and hand over matching lines, read simdjson values leniently
 * (nothing instead of an error), and spread work over threads. FileBuffer keeps one growing
 * allocation with SIMDJSON_PADDING bytes beyond its capacity and zeroes the padding after the data
 * it holds. padded() can then hand any slice of that data to simdjson without copying.
 */
#include "collection/readers/jsonl_lines.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace brimvale::jsonl {

namespace ondemand = simdjson::ondemand;
namespace dom = simdjson::dom;

// ---------------------------------------------------------------------------
// Finding files

std::vector<std::string> findFiles(const std::string& root,
                                   const std::function<bool(std::string_view)>& accept) {
  // Walks depth-first with an explicit stack. Folders that cannot be opened are skipped silently,
  // and the relative paths are sorted so the order does not depend on readdir.
  std::vector<std::string> relatives;
  if (root.empty()) return {};
  // Folders still to list, relative to root ("" is root itself).
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    std::string dirPath = rel.empty() ? root : root + "/" + rel;
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
      unsigned char type = entry->d_type;
      // Some filesystems report no type. lstat then classes a symlink to a folder as a file, so
      // symlinks are never descended, as with DT_LNK.
      if (type == DT_UNKNOWN) {
        struct stat st{};
        std::string full = root + "/" + child;
        if (lstat(full.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      // Everything that is not a folder (files, links, sockets) is offered to accept.
      if (type == DT_DIR) {
        pending.push_back(std::move(child));
      } else if (accept(child)) {
        relatives.push_back(std::move(child));
      }
    }
    closedir(dir);
  }
  std::sort(relatives.begin(), relatives.end());
  std::vector<std::string> full;
  full.reserve(relatives.size());
  for (auto& rel : relatives) full.push_back(root + "/" + rel);
  return full;
}

// ---------------------------------------------------------------------------
// Reading files

bool FileBuffer::reserve(size_t size, bool keep) {
  // capacity_ never counts the padding, which is allocated on top of it. Example: a request for
  // 70,000 bytes rounds up to 131,072.
  if (size <= capacity_ && data_) return true;
  // Round up to 64 KiB so files of similar size share one allocation.
  size_t rounded = (size + 0xFFFF) & ~size_t(0xFFFF);
  std::unique_ptr<char[]> fresh(new (std::nothrow) char[rounded + simdjson::SIMDJSON_PADDING]);
  if (!fresh) return false;
  // keep copies size_ bytes, so the caller must have size_ covering what it wants to keep;
  // readPieces sets size_ to kept before it grows the buffer.
  if (keep && data_) std::memcpy(fresh.get(), data_.get(), size_);
  data_ = std::move(fresh);
  capacity_ = rounded;
  return true;
}

namespace {

// Opens a regular file for reading; -1 for anything else. O_NONBLOCK keeps a
// FIFO named like a log from blocking the refresh.
int openRegular(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  // The size check also rejects anything fstat cannot describe as a plain file with a length.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Retries reads that a signal interrupted; any other error or end of file returns to the caller.
ssize_t readSome(int fd, char* into, size_t count) {
  while (true) {
    ssize_t n = ::read(fd, into, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

// Reads at most the size fstat reported at open, so bytes appended later are left for the next
// read. Files over kMaxFileBytes, or a failed allocation, return false with size_ 0.
bool FileBuffer::read(const std::string& path) {
  size_ = 0;
  struct stat st{};
  int fd = openRegular(path, st);
  if (fd < 0) return false;
  size_t want = static_cast<size_t>(st.st_size);
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes || !reserve(want, false)) {
    ::close(fd);
    return false;
  }
  size_t got = 0;
  bool ok = true;
  while (got < want) {
    ssize_t n = readSome(fd, data_.get() + got, want - got);
    if (n < 0) ok = false;
    if (n <= 0) break;  // an error, or the file shrank while we read it
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A read error drops everything read; a file that shrank still succeeds with the bytes it had.
  size_ = ok ? got : 0;
  // simdjson may read past the data, so the padding after it is always zero.
  std::memset(data_.get() + size_, 0, simdjson::SIMDJSON_PADDING);
  return ok;
}

// Device and inode tell a replaced file apart from the same one; size and nanosecond mtime show
// changes in place.
static FileStamp stampFrom(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return s;
}

// Unlike findFiles, stat follows symlinks, so a link is stamped by its target.
std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  return stampFrom(st);
}

// Streams the file from start to its size at open, calling f with pieces that each end at a line
// feed, except a final unterminated line. Invariant: data_[0] is at file offset pieceOffset_, so
// during f pieceOffset_ is the offset of the piece's first byte. The view is only valid inside f.
bool FileBuffer::readPieces(const std::string& path, uint64_t start, FileStamp* stamp,
                            const std::function<void(std::string_view)>& f) {
  size_ = 0;
  pieceOffset_ = start;
  struct stat st{};
  int fd = openRegular(path, st);
  if (fd < 0) return false;
  if (stamp) *stamp = stampFrom(st);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Only the bytes the file had when it was opened are read.
  const uint64_t end = static_cast<uint64_t>(st.st_size);
  // The buffer starts at kPieceSize and grows only when one unfinished line fills it, doubling up
  // to kMaxLineBytes.
  if (!reserve(kPieceSize, false)) return false;
  uint64_t offset = start;  // next byte to read
  size_t kept = 0;          // bytes of an unfinished line at the start of the buffer
  bool skipping = false;    // inside a line too long to hold, dropping it up to its line feed
  bool ok = true;
  while (true) {
    if (kept == capacity_) {
      // kept never holds a line feed: it is all one unfinished line.
      if (capacity_ >= kMaxLineBytes) {
        skipping = true;
        pieceOffset_ += kept;
        kept = 0;
      } else if (!reserve(std::min(capacity_ * 2, kMaxLineBytes), true)) {
        ok = false;
        break;
      }
    }
    // Zero once offset reaches the size at open, which leaves n at 0 and ends the loop.
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(capacity_ - kept, offset < end ? end - offset : 0));
    ssize_t n = 0;
    // pread at an explicit offset, so the descriptor's position never matters; only EINTR is
    // retried.
    while (want > 0 && (n = ::pread(fd, data_.get() + kept, want, static_cast<off_t>(offset))) < 0 &&
           errno == EINTR) {
    }
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) {
      // While skipping, the unterminated tail of an over-long line is dropped too.
      if (!skipping && kept > 0) {  // the last line, without a final line feed
        size_ = kept;
        std::memset(data_.get() + size_, 0, simdjson::SIMDJSON_PADDING);
        f(std::string_view(data_.get(), kept));
      }
      break;
    }
    offset += static_cast<uint64_t>(n);
    size_t from = kept;
    size_t total = kept + static_cast<size_t>(n);
    if (skipping) {
      // While skipping, everything up to the first line feed in the new bytes belongs to the
      // dropped line.
      const void* nl = std::memchr(data_.get() + from, '\n', total - from);
      if (!nl) {
        pieceOffset_ += total;
        kept = 0;
        continue;
      }
      size_t after = static_cast<size_t>(static_cast<const char*>(nl) - data_.get()) + 1;
      pieceOffset_ += after;
      std::memmove(data_.get(), data_.get() + after, total - after);
      total -= after;
      from = 0;
      skipping = false;
      if (total == 0) {
        kept = 0;
        continue;
      }
    }
    size_ = total;
    std::memset(data_.get() + total, 0, simdjson::SIMDJSON_PADDING);
    // The search starts at from because kept holds no line feed. Cutting at the last one hands f
    // as many whole lines as the buffer holds.
    const void* nl = memrchr(data_.get() + from, '\n', total - from);
    if (!nl) {
      kept = total;
      continue;
    }
    size_t pieceEnd = static_cast<size_t>(static_cast<const char*>(nl) - data_.get()) + 1;
    // size_ still counts the unfinished bytes after pieceEnd, so padded() on this piece may extend
    // into them and then the zero padding.
    f(std::string_view(data_.get(), pieceEnd));
    pieceOffset_ += pieceEnd;
    kept = total - pieceEnd;
    // The unfinished line moves to the buffer's start for the next read to complete.
    std::memmove(data_.get(), data_.get() + pieceEnd, kept);
    size_ = kept;
  }
  // The buffer's contents stop counting once the stream ends.
  size_ = 0;
  return ok;
}

// Returns the bytes from start to the size at open. A start at or past the end, including any
// empty file, gives nullopt, as does a remainder over kMaxFileBytes.
std::optional<std::string> readFile(const std::string& path, uint64_t start) {
  struct stat st{};
  int fd = openRegular(path, st);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  if (start >= length || length - start > kMaxFileBytes) return std::nullopt;
  std::string bytes(static_cast<size_t>(length - start), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                        static_cast<off_t>(start + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank while we read it
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// part must lie inside data_. room is its distance to the end of the data plus the padding.
// Example: size_ 1000 and part starting at 900 give room 100 + SIMDJSON_PADDING.
simdjson::padded_string_view FileBuffer::padded(std::string_view part) const {
  size_t offset = static_cast<size_t>(part.data() - data_.get());
  size_t room = size_ - offset + simdjson::SIMDJSON_PADDING;
  return simdjson::padded_string_view(part.data(), part.size(), room);
}

bool validUTF8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

// ---------------------------------------------------------------------------
// Lines

namespace {

// Substring search after Wojciech Muła's "SIMD-friendly algorithm": compare
// two bytes of the needle at their offsets over a whole vector of start
// positions at once, and check the full needle only where both match. The
// two bytes are taken from inside the needle, away from the quotes that make
// up so much of JSON.
struct Probe {
  size_t first, second;
};
// Example: for "\"model\"" (7 bytes) the probes are offsets 1 and 5, 'm' and 'l'. Needles under 4
// bytes use their first and last byte, so for a 1-byte needle both are offset 0.
Probe probeFor(std::string_view needle) {
  size_t k = needle.size();
  if (k >= 4) return {1, k - 2};
  return {0, k - 1};
}

// Checks the ends first: most false candidates differ there.
inline bool matchesAt(const char* at, std::string_view needle) {
  size_t k = needle.size();
  return at[0] == needle[0] && at[k - 1] == needle[k - 1] && std::memcmp(at, needle.data(), k) == 0;
}

// Plain scan from the given start, used for tails shorter than one vector.
size_t findScalar(const char* hay, size_t n, std::string_view needle, size_t from) {
  size_t k = needle.size();
  for (size_t i = from; i + k <= n; ++i)
    if (hay[i] == needle[0] && std::memcmp(hay + i, needle.data(), k) == 0) return i;
  return std::string_view::npos;
}

#if defined(__x86_64__)
// The first real match among the candidates a vector compare found: bit j of
// mask stands for a match starting at hay + at + j. npos when none is real.
inline size_t firstMatch(const char* hay, size_t n, std::string_view needle, size_t at,
                         uint32_t mask) {
  // The lowest set bit is the earliest start. The length check is needed because the needle may
  // run past its second probe byte: with 7 bytes the probe is at 5 but the match ends at 6.
  while (mask) {
    size_t pos = at + static_cast<size_t>(__builtin_ctz(mask));
    if (pos + needle.size() <= n && matchesAt(hay + pos, needle)) return pos;
    mask &= mask - 1;
  }
  return std::string_view::npos;
}

__attribute__((target("avx2"))) size_t findAVX2(const char* hay, size_t n,
                                                std::string_view needle) {
  Probe p = probeFor(needle);
  const __m256i a = _mm256_set1_epi8(needle[p.first]);
  const __m256i b = _mm256_set1_epi8(needle[p.second]);
  size_t i = 0;
  // The bound keeps both loads inside hay, since first is never past second. The tail after the
  // last full vector goes to findScalar from i.
  for (; i + p.second + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + p.first));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + p.second));
    uint32_t mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b))));
    if (size_t pos = firstMatch(hay, n, needle, i, mask); pos != std::string_view::npos) return pos;
  }
  return findScalar(hay, n, needle, i);
}

size_t findSSE2(const char* hay, size_t n, std::string_view needle) {
  Probe p = probeFor(needle);
  const __m128i a = _mm_set1_epi8(needle[p.first]);
  const __m128i b = _mm_set1_epi8(needle[p.second]);
  size_t i = 0;
  for (; i + p.second + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + p.first));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + p.second));
    uint32_t mask =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
    if (size_t pos = firstMatch(hay, n, needle, i, mask); pos != std::string_view::npos) return pos;
  }
  return findScalar(hay, n, needle, i);
}

// Tested once, during static initialisation. SSE2 is part of every x86-64 processor, so it needs
// no test.
const bool kHaveAVX2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

// An empty needle matches at 0; a needle longer than text never matches. Other processors use
// memmem.
size_t findSubstring(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > text.size()) return std::string_view::npos;
#if defined(__x86_64__)
  return kHaveAVX2 ? findAVX2(text.data(), text.size(), needle) : findSSE2(text.data(), text.size(), needle);
#else
  const void* hit = memmem(text.data(), text.size(), needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
#endif
}

// With keepEmpty, splits on '\n' only: "a\n\nb\n" gives "a", "", "b", with no entry after the
// final line feed and any '\r' left in place.
std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty) {
  std::vector<std::string_view> lines;
  if (!keepEmpty) {
    forEachLine(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
  }
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// Calls f once per line containing any of the needles, in text order, even when it holds several.
// next[i] is each needle's next hit at or after pos; only hits that fall before pos are searched
// again, so each needle scans the text about once. Empty needles never match.
void forEachLineContaining(std::string_view text, std::initializer_list<std::string_view> needles,
                           const std::function<void(std::string_view)>& f) {
  constexpr size_t kNone = std::string_view::npos;
  const char* base = text.data();
  const size_t size = text.size();
  auto find = [&](std::string_view needle, size_t from) -> size_t {
    if (from >= size || needle.empty()) return kNone;
    size_t hit = findSubstring(text.substr(from), needle);
    return hit == kNone ? kNone : from + hit;
  };

  std::vector<std::string_view> list(needles);
  std::vector<size_t> next(list.size());
  for (size_t i = 0; i < list.size(); ++i) next[i] = find(list[i], 0);

  size_t pos = 0;  // always the start of a line
  while (true) {
    size_t hit = kNone;
    for (size_t n : next) hit = std::min(hit, n);
    if (hit == kNone) return;
    // Goes back from the hit to the line's start, but never before pos, which is always a line
    // start.
    const void* before = hit > pos ? memrchr(base + pos, '\n', hit - pos) : nullptr;
    size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - base) + 1 : pos;
    const void* after = std::memchr(base + hit, '\n', size - hit);
    size_t end = after ? static_cast<size_t>(static_cast<const char*>(after) - base) : size;
    f(std::string_view(base + start, end - start));
    // Past the line feed, so the next line is found from its start and this line is never reported
    // twice.
    pos = end + 1;
    for (size_t i = 0; i < list.size(); ++i)
      if (next[i] != kNone && next[i] < pos) next[i] = find(list[i], pos);
  }
}

// ---------------------------------------------------------------------------
// Lenient JSON values

namespace {

std::optional<int64_t> integralDouble(double d) {
  // 2^63 is exactly representable; every double below it in magnitude that
  // has no fraction converts exactly.
  constexpr double kLimit = 9223372036854775808.0;
  // Example: 3.0 gives 3, 3.5 and 1e19 give nothing.
  if (!std::isfinite(d) || d != std::trunc(d) || d >= kLimit || d < -kLimit) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace

namespace {

// Reaches the iterators simdjson keeps protected, to ask whether their
// document is still usable (see usable()).
struct IteratorPeek : ondemand::value_iterator {
  // &IteratorPeek::_json_iter names the protected member through a derived class, which C++
  // allows. Applying it to a plain value_iterator reads the member without any IteratorPeek
  // object.
  static bool alive(const ondemand::value_iterator& it) {
    const ondemand::json_iterator* json = it.*(&IteratorPeek::_json_iter);
    return json != nullptr && json->is_alive();
  }
};
struct ObjectPeek : ondemand::object {
  static const ondemand::value_iterator& of(const ondemand::object& o) { return o.*(&ObjectPeek::iter); }
};
struct ValuePeek : ondemand::value {
  static const ondemand::value_iterator& of(const ondemand::value& v) { return v.*(&ValuePeek::iter); }
};

}  // namespace

// False once the iterator's document is gone or no longer alive. Every on-demand accessor below
// checks this before touching the value.
bool usable(const ondemand::object& object) { return IteratorPeek::alive(ObjectPeek::of(object)); }
bool usable(const ondemand::value& value) { return IteratorPeek::alive(ValuePeek::of(value)); }

// Checks that text is one complete JSON document with the DOM parser. The false argument forbids
// copying, which is why the text must come already padded. Allocation failure counts as invalid.
bool wholeJSON(simdjson::padded_string_view text) {
  // A parser per thread keeps its buffers between lines; one grown by a
  // very large line is let go again so it does not pin that memory.
  constexpr size_t kKeepCapacity = size_t(8) << 20;
  // Deep nesting is valid JSON, and the on-demand walk accepts it in parts it
  // skips; the check must not refuse it at the DOM parser's default depth.
  constexpr size_t kMaxDepth = size_t(1) << 20;
  thread_local std::unique_ptr<dom::parser> parser;
  if (!parser) parser = std::make_unique<dom::parser>();
  if (parser->capacity() < text.length() || parser->max_depth() < kMaxDepth) {
    // Grows to at least this text's length and never shrinks here; allocate returns an error code,
    // nonzero on failure.
    if (parser->allocate(std::max(text.length(), parser->capacity()), kMaxDepth)) return false;
  }
  dom::element root;
  const bool ok = !parser->parse(text.data(), text.length(), false).get(root);
  // Checked after parsing, so a parser grown past 8 MiB is freed and the next call builds a fresh
  // one.
  if (parser->capacity() > kKeepCapacity) parser.reset();
  return ok;
}

// Signed integers pass as they are; floating values only when they have no fraction and fit in
// int64. Non-numbers give nothing.
std::optional<int64_t> integralValue(ondemand::value value) {
  if (!usable(value)) return std::nullopt;
  ondemand::json_type type;
  if (value.type().get(type) || type != ondemand::json_type::number) return std::nullopt;
  ondemand::number_type kind;
  if (value.get_number_type().get(kind)) return std::nullopt;
  if (kind == ondemand::number_type::signed_integer) {
    int64_t v;
    if (value.get_int64().get(v)) return std::nullopt;
    return v;
  }
  if (kind == ondemand::number_type::floating_point_number) {
    double d;
    if (value.get_double().get(d)) return std::nullopt;
    return integralDouble(d);
  }
  return std::nullopt;  // an integer of 2^63 or more
}

// UINT64 values, being 2^63 or more, fall to the default case and give nothing.
std::optional<int64_t> integralValue(dom::element value) {
  switch (value.type()) {
    case dom::element_type::INT64:
      return value.get_int64().value_unsafe();
    case dom::element_type::DOUBLE:
      return integralDouble(value.get_double().value_unsafe());
    default:
      return std::nullopt;
  }
}

// Any finite number, integers included, converted to double; very large integers lose precision.
std::optional<double> numberValue(ondemand::value value) {
  if (!usable(value)) return std::nullopt;
  ondemand::json_type type;
  if (value.type().get(type) || type != ondemand::json_type::number) return std::nullopt;
  double d;
  if (value.get_double().get(d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> numberValue(dom::element value) {
  switch (value.type()) {
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: {
      double d = value.get_double().value_unsafe();
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
    default:
      return std::nullopt;
  }
}

// Only JSON strings; numbers and other types are not turned into text.
std::optional<std::string_view> stringValue(ondemand::value value) {
  if (!usable(value)) return std::nullopt;
  ondemand::json_type type;
  if (value.type().get(type) || type != ondemand::json_type::string) return std::nullopt;
  std::string_view s;
  if (value.get_string().get(s)) return std::nullopt;
  return s;
}

std::optional<std::string_view> stringValue(dom::element value) {
  std::string_view s;
  if (value.get_string().get(s)) return std::nullopt;
  return s;
}

// find_field_unordered finds the key wherever it sits in the object. A missing key, or an object
// no longer usable, gives nothing.
std::optional<ondemand::value> field(ondemand::object& object, std::string_view key) {
  if (!usable(object)) return std::nullopt;
  ondemand::value value;
  if (object.find_field_unordered(key).get(value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> stringField(ondemand::object& object, std::string_view key) {
  auto value = field(object, key);
  return value ? stringValue(*value) : std::nullopt;
}

// Nothing when the key is missing or its value is not an object.
std::optional<ondemand::object> objectField(ondemand::object& object, std::string_view key) {
  auto value = field(object, key);
  if (!value) return std::nullopt;
  ondemand::object child;
  if (!usable(*value) || value->get_object().get(child)) return std::nullopt;
  return child;
}

std::optional<int64_t> integralField(ondemand::object& object, std::string_view key) {
  auto value = field(object, key);
  return value ? integralValue(*value) : std::nullopt;
}

std::optional<double> numberField(ondemand::object& object, std::string_view key) {
  auto value = field(object, key);
  return value ? numberValue(*value) : std::nullopt;
}

// ---------------------------------------------------------------------------
// Threads

size_t workerCount() {
  // The CPUs this process may run on (taskset, cgroup cpusets), else all.
  size_t cpus = std::thread::hardware_concurrency();
  // Example: 32 CPUs with an affinity mask of 2 give 2; 32 unrestricted give 8. A count of 0 gives
  // 1.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<size_t>(CPU_COUNT(&set));
  return std::clamp<size_t>(cpus == 0 ? 1 : cpus, 1, 8);
}

// The calling thread is worker 0, and the others are numbered 1 to workers - 1, so f can index
// per-worker state. Indices go out through one atomic counter, so a free worker takes the next.
// Example: count 3 with 8 workers runs 3 workers; count 0 runs nothing.
void parallelFor(size_t count, size_t workers, const std::function<void(size_t, size_t)>& f) {
  workers = std::clamp<size_t>(workers, 1, std::max<size_t>(count, 1));
  if (workers == 1) {
    for (size_t i = 0; i < count; ++i) f(i, 0);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex errorLock;
  std::exception_ptr error;
  auto run = [&](size_t worker) {
    try {
      // Relaxed order is enough for the counter: each thread's work is made visible to the caller
      // by join.
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) f(i, worker);
    } catch (...) {
      std::lock_guard lock(errorLock);
      if (!error) error = std::current_exception();
      // Pushing the counter to count stops new indices being taken, while running calls finish.
      // Only the first exception is rethrown after every thread has joined.
      next.store(count);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(run, w);
  run(0);
  for (auto& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

// Indices ordered by descending size; stable, so equal sizes keep their input order. Example:
// sizes {5, 9, 5} give {1, 0, 2}.
std::vector<size_t> largestFirst(const std::vector<uint64_t>& sizes) {
  std::vector<size_t> order(sizes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

std::vector<uint64_t> fileSizes(const std::vector<std::string>& paths) {
  std::vector<uint64_t> sizes(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    struct stat st{};
    // A path that cannot be stat'ed, or an empty file, gets size 0; stat follows symlinks.
    sizes[i] = stat(paths[i].c_str(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  return sizes;
}

}  // namespace brimvale::jsonl
