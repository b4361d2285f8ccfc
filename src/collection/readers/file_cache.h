#pragma once
// Per-file caches kept between refreshes, so a refresh reads only what
// changed since the last one and still gives exactly what reading every file
// afresh would give.
//
// A line-format file's result is a pure function of its bytes: the reader
// parses a run of complete lines into a Part, which holds the output of those
// lines and the little per-file state later lines depend on (a current
// model, a last total). A file that only grew is read on from the end of its
// last complete line into the same Part; anything else is read again whole.
// The readers merge the Parts of all files in their reading order, so their
// de-duplication rules ("the last record read wins") see the same sequence
// as a full read.
//
// A cache is used by one refresh at a time (the refresh cycle never
// overlaps); the lock inside only keeps a second, overlapping caller from
// corrupting it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collection/readers/jsonl_lines.h"
#include "model/usage_event.h"
#include "platform/result.h"

namespace brimvale::jsonl {

// Bytes a string holds outside itself (none while its text fits inside).
inline size_t heapBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
// Bytes a list of events holds, its own array included.
size_t eventsBytes(const std::vector<UsageEvent>& events);

// The few bytes at the start of a file's read part and before its last
// complete line's end: when a grown file no longer holds them there, it was
// rewritten, not appended to.
struct FileEdges {
  std::string head;
  std::string edge;
  static constexpr size_t kBytes = 32;
  // True when path still holds these bytes at start and before committed.
  bool stillIn(const std::string& path, uint64_t start, uint64_t committed) const;
};

// The cache of one line-format reader. Part must be default-constructible,
// movable, and provide
//   Part continuation() const;  // this Part's per-file state, no output yet
// which parses the unfinished last line on its own, so that line can be
// read again once it is complete; and may provide
//   void finishRead();  // drops what is only needed while lines are read
template <typename Part>
class LineFileCache {
 public:
  struct Entry {
    FileStamp stamp;           // of the bytes read; a zero stamp is read again
    uint64_t start = 0;        // where reading begins (a stored offset, else 0)
    uint64_t committed = 0;    // just after the last line feed read
    FileEdges edges;
    Part whole;                // the complete lines in [start, committed)
    std::optional<Part> tail;  // the unfinished last line, on whole's state
    uint64_t seen = 0;         // the last update() that listed the file
  };

  // parse(part, piece, buffer, worker): parses the lines of piece (a slice
  // of buffer.text()) into part; worker picks the caller's per-thread
  // scratch (a parser), in [0, workers).
  using Parse = std::function<void(Part& part, std::string_view piece, FileBuffer& buffer,
                                   size_t worker)>;

  // Brings the entries of `files` (full paths in reading order; starts[i]
  // the byte file i is read from, or all 0 when starts is empty) up to date
  // and returns them in the same order, nullptr for a file that is not a
  // readable regular file. Files that are no longer listed drop out. Work is
  // spread over `workers` threads; the result does not depend on it.
  std::vector<const Entry*> update(const std::vector<std::string>& files,
                                   const std::vector<uint64_t>& starts, size_t workers,
                                   const Parse& parse);

  // Bytes the cached Parts hold, as measured by size(part).
  size_t memoryBytes(const std::function<size_t(const Part&)>& size) const {
    size_t total = 0;
    for (const auto& [key, e] : entries_)
      total += sizeof(e) + e.edges.head.capacity() + e.edges.edge.capacity() + size(e.whole) +
               (e.tail ? size(*e.tail) : 0);
    return total;
  }
  size_t size() const { return entries_.size(); }
  std::mutex& lock() { return lock_; }
  // Whether the last update() found anything that differs from the update
  // before it: a file read (whole or on), one gone, or another listing.
  bool changed() const { return changed_; }

 private:
  struct Key {
    uint64_t device, inode, start;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device ^ (k.start << 1));
    }
  };
  enum class Mode { append, whole };
  void read(const std::string& path, Entry& e, Mode mode, const FileStamp& listed,
            FileBuffer& buffer, size_t worker, const Parse& parse);

  std::unordered_map<Key, Entry, KeyHash> entries_;
  uint64_t cycle_ = 0;
  std::vector<const Entry*> listed_;  // what the last update() returned
  bool changed_ = true;
  std::mutex lock_;
};

// A cache of values that are recomputed only when one of the files they
// come from changed its stamp (a whole JSON document, a database with its
// "-wal" file). A missing file counts as a stamp of its own.
template <typename Value>
class DocumentCache {
 public:
  // The cached value for key while the stamps of `files` are unchanged, else
  // load()'s (stored for the next call). A load() that throws stores nothing
  // and passes the exception on.
  const Value& get(const std::string& key, const std::vector<std::string>& files,
                   const std::function<Value()>& load) {
    auto stamps = stampsOf(files);
    if (const Value* cached = find(key, stamps)) return *cached;
    return store(key, std::move(stamps), load());
  }
  // The same for a load() that can fail: a failure stores nothing and is
  // handed back, so the next call tries again.
  Result<const Value*> tryGet(const std::string& key, const std::vector<std::string>& files,
                              const std::function<Result<Value>()>& load) {
    auto stamps = stampsOf(files);
    if (const Value* cached = find(key, stamps)) return cached;
    Result<Value> loaded = load();
    if (!loaded) return loaded.error();
    return &store(key, std::move(stamps), std::move(*loaded));
  }
  // Drops the entries not used since the previous sweep().
  void sweep() {
    if (std::erase_if(entries_, [&](const auto& kv) { return kv.second.seen != cycle_; }) > 0)
      changed_ = true;
    ++cycle_;
  }
  // Whether a value was loaded or dropped since the last call.
  bool takeChanged() { return std::exchange(changed_, false); }
  size_t memoryBytes(const std::function<size_t(const Value&)>& size) const {
    size_t total = 0;
    for (const auto& [key, e] : entries_) total += sizeof(e) + key.capacity() + size(e.value);
    return total;
  }
  std::mutex& lock() { return lock_; }

 private:
  using Stamps = std::vector<std::optional<FileStamp>>;
  struct Entry {
    Stamps stamps;
    Value value;
    uint64_t seen = 0;
  };
  // Stamps are taken before a read: a change during the read shows as a new
  // stamp next time and is read then.
  static Stamps stampsOf(const std::vector<std::string>& files) {
    Stamps stamps;
    stamps.reserve(files.size());
    for (const auto& f : files) stamps.push_back(stampOf(f));
    return stamps;
  }
  const Value* find(const std::string& key, const Stamps& stamps) {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.stamps != stamps) return nullptr;
    it->second.seen = cycle_;
    return &it->second.value;
  }
  const Value& store(const std::string& key, Stamps stamps, Value value) {
    changed_ = true;
    auto& slot = entries_[key];
    slot = Entry{std::move(stamps), std::move(value), cycle_};
    return slot.value;
  }
  std::map<std::string, Entry> entries_;
  uint64_t cycle_ = 0;
  bool changed_ = true;
  std::mutex lock_;
};

// A reader's merged events, kept while none of its files changed: such a
// refresh hands back the very same list without merging again.
class MergedEvents {
 public:
  SharedEvents get(bool changed, const std::function<std::vector<UsageEvent>()>& merge) {
    if (changed || !events_) {
      std::vector<UsageEvent> events = merge();
      events.shrink_to_fit();  // kept until the next change
      events_ = shareEvents(std::move(events));
    }
    return events_;
  }
  size_t memoryBytes() const;

 private:
  SharedEvents events_;
};

// ---------------------------------------------------------------------------

template <typename Part>
void LineFileCache<Part>::read(const std::string& path, Entry& e, Mode mode,
                               const FileStamp& listed, FileBuffer& buffer, size_t worker,
                               const Parse& parse) {
  if (mode == Mode::append && !e.edges.stillIn(path, e.start, e.committed)) mode = Mode::whole;
  if (mode == Mode::whole) {
    e.whole = Part{};
    e.committed = e.start;
    e.edges = {};
  }
  const uint64_t from = e.committed;
  FileStamp opened{};
  bool replaced = false;  // changed between the listing and the read
  std::optional<Part> tail;
  const bool ok = buffer.readPieces(path, from, &opened, [&](std::string_view piece) {
    if (mode == Mode::append && (!opened.sameFile(listed) || opened.size < from)) replaced = true;
    if (replaced) return;
    const uint64_t offset = buffer.pieceOffset();
    if (mode == Mode::whole && offset == e.start && e.edges.head.empty())
      e.edges.head.assign(piece.substr(0, FileEdges::kBytes));
    if (piece.back() == '\n') {
      parse(e.whole, piece, buffer, worker);
      e.committed = offset + piece.size();
      const size_t keep = std::min(piece.size(), FileEdges::kBytes);
      e.edges.edge.assign(piece.substr(piece.size() - keep));
    } else {
      tail = e.whole.continuation();
      parse(*tail, piece, buffer, worker);
    }
  });
  if (replaced) {
    read(path, e, Mode::whole, listed, buffer, worker, parse);
    return;
  }
  e.tail = std::move(tail);
  if constexpr (requires(Part& p) { p.finishRead(); }) {
    e.whole.finishRead();
    if (e.tail) e.tail->finishRead();
  }
  // A file that could not be opened or read to its end is read again next time.
  e.stamp = ok ? opened : FileStamp{};
}

template <typename Part>
std::vector<const typename LineFileCache<Part>::Entry*> LineFileCache<Part>::update(
    const std::vector<std::string>& files, const std::vector<uint64_t>& starts, size_t workers,
    const Parse& parse) {
  ++cycle_;
  std::vector<const Entry*> out(files.size(), nullptr);
  struct Job {
    size_t file;
    Entry* entry;
    Mode mode;
    FileStamp stamp;
  };
  std::vector<Job> jobs;
  for (size_t i = 0; i < files.size(); ++i) {
    std::optional<FileStamp> stamp = stampOf(files[i]);
    if (!stamp) continue;
    const uint64_t start = starts.empty() ? 0 : starts[i];
    auto [it, fresh] = entries_.try_emplace(Key{stamp->device, stamp->inode, start});
    Entry& e = it->second;
    out[i] = &e;
    if (e.seen == cycle_) continue;  // the same file under a second name: read once
    e.seen = cycle_;
    if (fresh) e.start = start;
    if (!fresh && e.stamp == *stamp) continue;
    const bool grew = !fresh && e.stamp.size > 0 && stamp->size > e.stamp.size;
    jobs.push_back({i, &e, grew ? Mode::append : Mode::whole, *stamp});
  }
  const size_t dropped =
      std::erase_if(entries_, [&](const auto& kv) { return kv.second.seen != cycle_; });
  // Entries live in the map's nodes, so an unchanged listing gives the same
  // pointers (a node reused after a removal counts as a change already).
  changed_ = !jobs.empty() || dropped > 0 || out != listed_;
  listed_ = out;

  if (!jobs.empty()) {
    workers = std::max<size_t>(1, std::min(workers, jobs.size()));
    std::vector<uint64_t> bytes(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j)
      bytes[j] = jobs[j].mode == Mode::whole ? jobs[j].stamp.size
                                             : jobs[j].stamp.size - jobs[j].entry->committed;
    std::vector<size_t> order = largestFirst(bytes);
    std::vector<FileBuffer> buffers(workers);
    parallelFor(jobs.size(), workers, [&](size_t k, size_t w) {
      const Job& job = jobs[order[k]];
      read(files[job.file], *job.entry, job.mode, job.stamp, buffers[w], w, parse);
    });
  }
  return out;
}

}  // namespace brimvale::jsonl
