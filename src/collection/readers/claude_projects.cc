#include "collection/readers/claude_projects.h"

#include <memory_resource>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "collection/cost_estimation.h"
#include "collection/readers/file_cache.h"
#include "collection/readers/jsonl_lines.h"
#include "platform/paths.h"

namespace brimvale {
namespace {

namespace ondemand = simdjson::ondemand;
using jsonl::countValue;
using jsonl::stringValue;

// One counting line of one file. The identifier lives in the file's id text
// (ids), so the read buffer can be reused for the next file.
// The event itself is built only for the rows that survive de-duplication;
// the model text is kept once per file.
struct Row {
  Time ts;
  int64_t tokens;
  double cost;
  std::optional<PricedTokens> pricedFrom;
  uint64_t idHash;  // of the identifier, kept for the merge across files
  size_t idOffset;
  uint32_t model;     // index into FileResult::models
  uint32_t idLength;  // kNoId for a line without an identifier
  static constexpr uint32_t kNoId = UINT32_MAX;  // lines are far shorter
  bool hasId() const { return idLength != kNoId; }
};

struct FileResult {
  std::string ids;
  std::vector<std::string> models;
  std::vector<Row> rows;

  uint32_t modelIndex(std::string_view model) {
    // Files hold one or a few models; the newest is the likeliest.
    for (size_t i = models.size(); i-- > 0;)
      if (models[i] == model) return static_cast<uint32_t>(i);
    models.emplace_back(model);
    return static_cast<uint32_t>(models.size() - 1);
  }
  UsageEvent event(const Row& row) const {
    return UsageEvent{row.ts, models[row.model], row.tokens, row.cost, "anthropic", row.pricedFrom};
  }
  // The tool writes each reply once per content block under one id; within
  // a file only the last of them matters, kept at the place of the first,
  // which is what the merge across files makes of them anyway. This keeps
  // the cache to about one row per reply.
  bool replaceEarlier(std::string_view id, Row& row) {
    if (!indexed) {  // reading on after an earlier read
      for (uint32_t r = 0; r < rows.size(); ++r)
        if (rows[r].hasId()) index.try_emplace(rows[r].idHash, r);
      indexed = true;
    }
    auto [it, fresh] = index.try_emplace(row.idHash, static_cast<uint32_t>(rows.size()));
    if (fresh) return false;
    Row& earlier = rows[it->second];
    // Another id with the same hash: keep both rows; the merge sorts it out.
    if (idOf(earlier) != id) return false;
    row.idOffset = earlier.idOffset;
    earlier = row;
    return true;
  }
  std::string_view idOf(const Row& row) const { return {ids.data() + row.idOffset, row.idLength}; }
  static uint64_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }
  // The index is only needed while lines are read; the rest is kept for
  // many refreshes, without the room a growing read left over.
  void finishRead() {
    index = {};
    indexed = false;
    rows.shrink_to_fit();
    ids.shrink_to_fit();
  }
  std::unordered_map<uint64_t, uint32_t> index;  // id hash -> row, while reading
  bool indexed = false;

  // Lines do not depend on the lines before them.
  FileResult continuation() const { return {}; }
  size_t memoryBytes() const {
    size_t total = ids.capacity() + rows.capacity() * sizeof(Row) +
                   models.capacity() * sizeof(std::string);
    for (const auto& m : models) total += jsonl::heapBytes(m);
    return total;
  }
};

// Reads one line. Keys are matched on their raw bytes, which is why the
// "\"usage\"" prefilter can never drop a line this would accept. The object
// is walked once, front to back, touching only the keys below; everything
// else is skipped without being decoded.
void readLine(ondemand::parser& parser, simdjson::padded_string_view line, FileResult& out) {
  ondemand::document doc;
  if (parser.iterate(line).get(doc)) return;
  ondemand::object object;
  if (doc.get_object().get(object)) return;

  bool assistant = false;
  bool messageObject = false;
  std::optional<std::string_view> model, id, timestamp;
  bool usageObject = false;
  int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0;
  std::optional<double> costUSD;

  const bool whole = jsonl::forEachField(object, [&](ondemand::raw_json_string key,
                                                    ondemand::value value) {
    if (key == "type") {
      auto s = stringValue(value);
      assistant = s && *s == "assistant";
      return assistant;  // a "user" line or anything else never counts
    } else if (key == "message") {
      ondemand::object message;
      messageObject = !value.get_object().get(message);
      if (!messageObject) return false;
      model.reset();
      id.reset();
      usageObject = false;
      return jsonl::forEachField(message, [&](ondemand::raw_json_string mkey,
                                              ondemand::value mvalue) {
        if (mkey == "model") {
          model = stringValue(mvalue);
        } else if (mkey == "id") {
          id = stringValue(mvalue);
        } else if (mkey == "usage") {
          ondemand::object usage;
          usageObject = !mvalue.get_object().get(usage);
          if (!usageObject) return false;
          input = output = cacheRead = cacheWrite = 0;
          return jsonl::forEachField(usage, [&](ondemand::raw_json_string ukey,
                                                ondemand::value uvalue) {
            if (ukey == "input_tokens") input = countValue(uvalue);
            else if (ukey == "output_tokens") output = countValue(uvalue);
            else if (ukey == "cache_read_input_tokens") cacheRead = countValue(uvalue);
            else if (ukey == "cache_creation_input_tokens") cacheWrite = countValue(uvalue);
            return true;
          });
        }
        return true;
      });
    } else if (key == "timestamp") {
      timestamp = stringValue(value);
    } else if (key == "costUSD") {
      costUSD = jsonl::numberValue(value);
    }
    return true;
  });
  if (!whole) return;
  // Trailing bytes after the object make the line invalid JSON.
  if (!jsonl::atEnd(doc)) return;

  if (!assistant || !messageObject || !model || *model == "<synthetic>" || !usageObject ||
      !timestamp)
    return;
  std::optional<Time> ts = parseISO8601Fractional(*timestamp);
  if (!ts) ts = parseISO8601Plain(*timestamp);
  if (!ts) return;
  // A sum that does not fit is no real count; the line is dropped.
  std::optional<int64_t> tokens = jsonl::checkedSum({input, output, cacheRead, cacheWrite});
  if (!tokens || *tokens < 1) return;
  // Strings are still views into the line buffer, which the check leaves alone.
  if (!jsonl::wholeJSON(line)) return;

  const std::string_view idText = id.value_or(std::string_view());
  std::optional<PricedTokens> pricedFrom;
  if (!costUSD) pricedFrom = PricedTokens{input, output, cacheRead, cacheWrite};
  Row row{*ts,
          *tokens,
          costUSD ? *costUSD : estimateCost(*model, *pricedFrom),
          pricedFrom,
          id ? FileResult::hashOf(idText) : 0,
          out.ids.size(),
          out.modelIndex(*model),
          id ? static_cast<uint32_t>(idText.size()) : Row::kNoId};
  if (row.hasId()) {
    if (out.replaceEarlier(idText, row)) return;
    out.ids.append(idText);
  }
  out.rows.push_back(row);
}

void readPiece(std::string_view piece, jsonl::FileBuffer& buffer, ondemand::parser& parser,
               FileResult& out) {
  // Every counting line holds a "usage" key; other lines (user turns, tool
  // results, summaries) are passed over without being split out.
  jsonl::forEachLineContaining(piece, {"\"usage\""}, [&](std::string_view line) {
    readLine(parser, buffer.padded(line), out);
  });
}

using Entries = std::vector<const jsonl::LineFileCache<FileResult>::Entry*>;

// The events of all logs, read in order: each file's complete lines, then
// its unfinished last line; of the lines of one reply, the last read wins.
std::vector<UsageEvent> mergeInReadingOrder(const Entries& entries) {
  std::vector<const FileResult*> results;
  results.reserve(entries.size() * 2);
  for (const auto* e : entries) {
    if (!e) continue;
    results.push_back(&e->whole);
    if (e->tail) results.push_back(&*e->tail);
  }

  // The winner of each identifier, in order of first appearance.
  struct Ref {
    uint32_t file;
    uint32_t row;
  };
  // Identifiers with the hash their rows keep: equal hashes are compared
  // as text, so a collision never merges two replies.
  struct Id {
    std::string_view text;
    uint64_t hash;
    bool operator==(const Id& o) const { return hash == o.hash && text == o.text; }
  };
  struct IdHash {
    size_t operator()(const Id& id) const { return id.hash; }
  };
  size_t total = 0;
  for (const auto* r : results) total += r->rows.size();
  std::vector<Ref> winners;
  std::vector<Ref> withoutId;
  // id -> index in winners; its nodes come from one pool, freed at once.
  std::pmr::monotonic_buffer_resource pool;
  std::pmr::unordered_map<Id, size_t, IdHash> slot(&pool);
  slot.reserve(total);
  for (uint32_t f = 0; f < results.size(); ++f) {
    const FileResult& result = *results[f];
    for (uint32_t r = 0; r < result.rows.size(); ++r) {
      const Row& row = result.rows[r];
      if (!row.hasId()) {
        withoutId.push_back({f, r});
        continue;
      }
      auto [it, fresh] = slot.try_emplace(Id{result.idOf(row), row.idHash}, winners.size());
      if (fresh) winners.push_back({f, r});
      else winners[it->second] = {f, r};  // the last line read wins
    }
  }
  std::vector<UsageEvent> byId;
  byId.reserve(winners.size() + withoutId.size());
  for (const Ref& ref : winners) byId.push_back(results[ref.file]->event(results[ref.file]->rows[ref.row]));
  for (const Ref& ref : withoutId) byId.push_back(results[ref.file]->event(results[ref.file]->rows[ref.row]));
  return byId;
}

}  // namespace

struct ClaudeProjectsCache::Impl {
  jsonl::LineFileCache<FileResult> files;
  jsonl::MergedEvents merged;
};

ClaudeProjectsCache::ClaudeProjectsCache() : impl_(std::make_unique<Impl>()) {}
ClaudeProjectsCache::~ClaudeProjectsCache() = default;

size_t ClaudeProjectsCache::memoryBytes() const {
  return impl_->files.memoryBytes([](const FileResult& r) { return r.memoryBytes(); }) +
         impl_->merged.memoryBytes();
}

std::vector<UsageEvent> loadClaudeProjects(const std::string& home) {
  ClaudeProjectsCache once;
  return *loadClaudeProjects(home, once);
}

SharedEvents loadClaudeProjects(const std::string& home, ClaudeProjectsCache& cache) {
  auto& fileCache = cache.impl_->files;
  std::lock_guard guard(fileCache.lock());
  std::vector<std::string> files;
  if (!home.empty())
    files = jsonl::findFiles(paths::claudeProjects(home),
                             [](std::string_view rel) { return jsonl::endsWith(rel, ".jsonl"); });

  // Files are parsed independently (only those that changed), then merged in
  // their sorted order, which gives the same result as reading them one
  // after the other.
  const size_t workers = std::max<size_t>(1, std::min(jsonl::workerCount(), files.size()));
  std::vector<ondemand::parser> parsers(workers);
  auto entries = fileCache.update(files, {}, workers,
                                  [&](FileResult& part, std::string_view piece,
                                      jsonl::FileBuffer& buffer, size_t w) {
                                    readPiece(piece, buffer, parsers[w], part);
                                  });
  parsers.clear();
  return cache.impl_->merged.get(fileCache.changed(), [&] { return mergeInReadingOrder(entries); });
}

}  // namespace brimvale
