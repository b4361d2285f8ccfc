#pragma once
// Building blocks shared by all readers of the tools' JSON and JSON-lines
// records: finding the files below a folder, reading a file whole into a
// reused buffer that simdjson can parse in place (or into a string),
// walking its lines without copying them, reading JSON values and fields
// leniently, and fanning work out over a few threads without changing the
// result. What only the database-backed readers need is in
// record_support.h.
//
// Everything here is quiet: a folder or file that cannot be read simply
// yields nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace brimvale::jsonl {

// ---------------------------------------------------------------------------
// Finding files

// Every non-folder entry below root, at any depth, whose path relative to
// root passes accept (for example "proj/abc.jsonl"). Returned as full paths
// (root + "/" + relative), sorted by the relative path's bytes: this sorted
// order is the order the readers visit files in, so "the last record read
// wins" always means the same record.
//
// The root itself may be a symbolic link to a folder; links to folders below
// it are not followed (no loops, no escaping the tree), links to files are
// listed and resolved when read. Subfolders that cannot be opened are
// skipped. A missing or unreadable root gives an empty list.
std::vector<std::string> findFiles(const std::string& root,
                                   const std::function<bool(std::string_view relative)>& accept);

// True when text starts / ends with the given bytes (case-sensitive).
inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
inline bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// ---------------------------------------------------------------------------
// Reading files

// What tells one version of a file from another without reading it: its
// identity (device, inode), size and modification time in nanoseconds.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  // The modification time as the file system keeps it (no nanosecond count
  // of it fits 64 bits for every time a file can be given).
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  bool sameFile(const FileStamp& o) const { return device == o.device && inode == o.inode; }
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (links followed); none for anything else.
std::optional<FileStamp> stampOf(const std::string& path);

// A reusable read buffer with simdjson::SIMDJSON_PADDING bytes after its
// content, so any slice of the content can be handed to a simdjson parser
// without a copy (padded()). The allocation only grows; keep one buffer per
// thread and reuse it.
//
// Both readers accept only regular files (symbolic links followed) and
// return false when the file cannot be opened, is not a regular file
// (folder, FIFO, device) or a read fails.
class FileBuffer {
 public:
  FileBuffer() = default;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  FileBuffer(FileBuffer&&) = default;
  FileBuffer& operator=(FileBuffer&&) = default;

  // Replaces the content with the whole file, for formats that hold one
  // document per file. A file that changes while it is read gives whatever
  // bytes were read up to its size when it was opened. A file larger than
  // kMaxFileBytes is refused without being read.
  bool read(const std::string& path);

  // For line formats: reads the file once, front to back, in pieces of about
  // kPieceSize bytes that each end just after a line feed (the last piece
  // ends at the end of the file, so a last line without a final line feed
  // is delivered too), and calls f(piece) for each in order. Every line lies
  // wholly inside one piece; a line longer than the buffer grows it, up to
  // kMaxLineBytes: a longer line is skipped without being held (no record
  // is that long). The buffer stays small and hot in the cache whatever the
  // file's size. Reading starts at byte `start` (the first piece then begins
  // with whatever line that byte is in) and stops at the size the file had
  // when it was opened, so a log that keeps growing cannot keep a read
  // going. Pieces already delivered stay delivered when a later read fails.
  static constexpr size_t kPieceSize = size_t(1) << 20;
  static constexpr size_t kMaxLineBytes = size_t(64) << 20;
  bool readPieces(const std::string& path, const std::function<void(std::string_view piece)>& f) {
    return readPieces(path, 0, nullptr, f);
  }
  // The same from byte `start` up to the size the file had when it was
  // opened (bytes appended meanwhile wait for the next read); *stamp, when
  // given, receives the stamp of the opened file, so it describes exactly
  // the bytes delivered. The first piece starts at `start` even when that
  // lies inside a line. pieceOffset() is the file offset of the current
  // piece's first byte.
  bool readPieces(const std::string& path, uint64_t start, FileStamp* stamp,
                  const std::function<void(std::string_view piece)>& f);
  uint64_t pieceOffset() const { return pieceOffset_; }

  // The current content (all of it after read(), the current piece and what
  // follows it during readPieces()).
  std::string_view text() const { return {data_.get(), size_}; }

  // A simdjson view of part, which must lie inside text(): the bytes after it
  // (the rest of the content, then the padding) serve as its padding.
  simdjson::padded_string_view padded(std::string_view part) const;

  size_t capacity() const { return capacity_; }

 private:
  bool reserve(size_t size, bool keep);

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;  // usable bytes, not counting the padding
  uint64_t pieceOffset_ = 0;
};

// For the readers that take a file as one string (a Cursor transcript, a
// Grok summary, a gjc session read on from a stored offset): the bytes of a regular file (links followed) from
// byte `start` to its end. None when it cannot be opened or read, is not a
// regular file (folder, FIFO, device), start lies at or beyond its end, or the
// part to read exceeds kMaxFileBytes. A file that shrinks while it is read
// gives the bytes read up to its new end, one that grows the bytes up to the
// size it had when it was opened.
std::optional<std::string> readFile(const std::string& path, uint64_t start = 0);
// The largest document (or part of a file) read whole. Far above any real
// session, far below what would exhaust memory once parsed.
inline constexpr uint64_t kMaxFileBytes = uint64_t{128} << 20;

// True when text is valid UTF-8 (simdjson's validator).
bool validUTF8(std::string_view text);

// ---------------------------------------------------------------------------
// Lines

// Calls f(line) for every line of text in order. Lines are the parts between
// line feeds; empty parts are dropped, a last line without a final line feed
// is included. A carriage return before a line feed stays in the line (JSON
// parsers treat it as white space).
template <typename F>
void forEachLine(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* lineEnd = nl ? static_cast<const char*>(nl) : end;
    if (lineEnd > p) f(std::string_view(p, static_cast<size_t>(lineEnd - p)));
    p = lineEnd + 1;
  }
}

// The lines of forEachLine(text) as a list; with keepEmpty the empty parts
// between two line feeds are kept too (the part after a final line feed is
// never a line).
std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty);

// Calls f(line), in order, for exactly those lines of forEachLine(text) that
// contain at least one of the needles (which must be non-empty and may not
// contain a line feed). Lines without a needle are never delimited at all:
// the search jumps from one occurrence to the next (a vectorised substring
// search), which makes a raw-byte prefilter almost free on large files whose
// counting lines are rare.
// The position of the first occurrence of needle in text, or npos.
size_t findSubstring(std::string_view text, std::string_view needle);

void forEachLineContaining(std::string_view text, std::initializer_list<std::string_view> needles,
                           const std::function<void(std::string_view line)>& f);

// ---------------------------------------------------------------------------
// Lenient JSON values

// The value of a JSON number that holds an integral value representable as a
// signed 64-bit integer (12 and 12.0 give 12); none for a fraction (12.5), a
// number out of range, a string (also "12"), a Boolean, null, an array or an
// object. Never throws; the value is consumed only when it is a number.
std::optional<int64_t> integralValue(simdjson::ondemand::value value);
std::optional<int64_t> integralValue(simdjson::dom::element value);

// The integral value, or 0 when there is none (a fraction, a string, null,
// any other type).
inline int64_t countValue(simdjson::ondemand::value value) {
  return integralValue(value).value_or(0);
}
inline int64_t countValue(simdjson::dom::element value) {
  return integralValue(value).value_or(0);
}

// Any finite JSON number (integral or not) as a double; none for every other
// type and for a number out of the double range (1e999).
std::optional<double> numberValue(simdjson::ondemand::value value);
std::optional<double> numberValue(simdjson::dom::element value);

// The string a JSON value holds (unescaped, valid until the parser is used
// again); none for every other type.
std::optional<std::string_view> stringValue(simdjson::ondemand::value value);
std::optional<std::string_view> stringValue(simdjson::dom::element value);

// True while the document that value or object belongs to can still be read.
// simdjson's on-demand iterator gives up its parser at the first structural
// error, and every later call on any value of that document would dereference
// it: the field helpers below check this first, and a reader that walks a
// document itself must stop at the first error.
bool usable(const simdjson::ondemand::object& object);
bool usable(const simdjson::ondemand::value& value);

// Walks the fields of an on-demand object once, in document order, calling
// f(key, value) with the raw (still escaped) key, so keys compare on their
// bytes and skipped values are never decoded. f returns true to go on.
// Returns false when a field cannot be read (malformed JSON) or f returned
// false, true after the last field.
template <typename F>
bool forEachField(simdjson::ondemand::object& object, F&& f) {
  if (!usable(object)) return false;
  for (auto item : object) {
    if (item.error()) return false;
    simdjson::ondemand::field field = item.value_unsafe();
    if (!f(field.key(), field.value())) return false;
  }
  return true;
}

// Field access on an on-demand object that never throws: the value of the
// field named key, none when there is none (or the object cannot be read).
// The typed forms apply the value rules above, so a field of another type
// gives none as well.
std::optional<simdjson::ondemand::value> field(simdjson::ondemand::object& object,
                                               std::string_view key);
std::optional<std::string_view> stringField(simdjson::ondemand::object& object,
                                            std::string_view key);
std::optional<simdjson::ondemand::object> objectField(simdjson::ondemand::object& object,
                                                      std::string_view key);
std::optional<int64_t> integralField(simdjson::ondemand::object& object, std::string_view key);
std::optional<double> numberField(simdjson::ondemand::object& object, std::string_view key);

// True when text (padded as FileBuffer::padded gives it) is one whole, valid
// JSON value. The on-demand walk of the line readers checks only what it
// reads; a line is checked whole with this before it counts, so a record
// broken after the fields a reader wanted counts for nothing. Uses one DOM
// parser per thread.
bool wholeJSON(simdjson::padded_string_view text);

// True when an on-demand document has been read to its end: call it after
// walking the root value to reject a line with bytes after its JSON value.
inline bool atEnd(simdjson::ondemand::document& doc) {
  return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// a + b, none when it overflows a signed 64-bit integer.
inline std::optional<int64_t> checkedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<int64_t> checkedSum(std::initializer_list<int64_t> values) {
  int64_t r = 0;
  for (int64_t v : values)
    if (__builtin_add_overflow(r, v, &r)) return std::nullopt;
  return r;
}

// ---------------------------------------------------------------------------
// Threads

// The number of worker threads the readers use: the CPUs this process may
// run on, at most 8.
size_t workerCount();

// Runs f(index, worker) for every index in [0, count) on up to `workers`
// threads (the caller's thread included). Each index runs exactly once;
// worker is in [0, workers) and no two calls with the same worker run at the
// same time, so per-worker scratch state (a FileBuffer, a parser) needs no
// lock. Results must be written per index and combined afterwards in index
// order; that keeps the outcome identical to a sequential loop.
void parallelFor(size_t count, size_t workers, const std::function<void(size_t index, size_t worker)>& f);

// The indices of sizes, largest first (ties in index order): handing the
// big files out first keeps one late large file from leaving the other
// threads idle at the end.
std::vector<size_t> largestFirst(const std::vector<uint64_t>& sizes);

// The size of each file (0 when it cannot be read), following links.
std::vector<uint64_t> fileSizes(const std::vector<std::string>& paths);

}  // namespace brimvale::jsonl
