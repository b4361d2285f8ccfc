#include "collection/readers/gemini_sessions.h"

#include <optional>
#include <unordered_map>

#include "collection/cost_estimation.h"
#include "collection/readers/file_cache.h"
#include "collection/readers/jsonl_lines.h"
#include "platform/paths.h"

namespace brimvale {
namespace {

namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;
using jsonl::integralValue;
using jsonl::stringValue;

struct Reply {
  UsageEvent event;
  std::optional<std::string> id;
};

// The fields of one message that matter, whether it came from a session
// document or a line of a session log. The texts point into the parser.
struct MessageFields {
  std::optional<std::string_view> type, id, timestamp, model;
  bool tokensObject = false;
  int64_t input = 0, cached = 0, output = 0, thoughts = 0, tool = 0;
  std::optional<int64_t> total;
};

// The event of a model reply; none for any other message, a reply without
// a usable time, or one with fewer than 1 token.
std::optional<Reply> replyFrom(const MessageFields& m) {
  if (m.type != std::optional<std::string_view>("gemini") || !m.tokensObject || !m.timestamp)
    return std::nullopt;
  std::optional<Time> ts = parseISO8601Fractional(*m.timestamp);
  if (!ts) ts = parseISO8601Plain(*m.timestamp);
  if (!ts) return std::nullopt;

  // Counts that overflow a 64-bit integer are no real record.
  std::optional<int64_t> tokenCount =
      m.total ? m.total : jsonl::checkedSum({m.input, m.output, m.thoughts, m.tool});
  std::optional<int64_t> costOutput = jsonl::checkedAdd(m.output, m.thoughts);
  int64_t fresh;
  if (!tokenCount || *tokenCount < 1 || !costOutput || __builtin_sub_overflow(m.input, m.cached, &fresh))
    return std::nullopt;

  Reply reply;
  reply.event.ts = *ts;
  reply.event.model = m.model ? std::string(*m.model) : std::string("gemini");
  reply.event.tokens = *tokenCount;
  reply.event.pricedFrom = PricedTokens{std::max<int64_t>(0, fresh), *costOutput, m.cached, 0};
  reply.event.cost = estimateCost(reply.event.model, *reply.event.pricedFrom);
  reply.event.provider = "google";
  if (m.id) reply.id = std::string(*m.id);
  return reply;
}

std::optional<Reply> readMessage(dom::object message) {
  MessageFields m;
  auto text = [&](const char* key) -> std::optional<std::string_view> {
    dom::element e;
    if (message[key].get(e)) return std::nullopt;
    return stringValue(e);
  };
  m.type = text("type");
  m.id = text("id");
  m.timestamp = text("timestamp");
  m.model = text("model");
  dom::element tokensElement;
  dom::object tokens;
  m.tokensObject = !message["tokens"].get(tokensElement) && !tokensElement.get_object().get(tokens);
  if (m.tokensObject) {
    auto count = [&](const char* key) -> std::optional<int64_t> {
      dom::element e;
      if (tokens[key].get(e)) return std::nullopt;
      return integralValue(e);
    };
    m.input = count("input").value_or(0);
    m.cached = count("cached").value_or(0);
    m.output = count("output").value_or(0);
    m.thoughts = count("thoughts").value_or(0);
    m.tool = count("tool").value_or(0);
    m.total = count("total");
  }
  return replyFrom(m);
}

// The replies of one session document; nothing when the document is not an
// object whose "messages" is an array of objects.
std::vector<Reply> readDocument(dom::parser& parser, const jsonl::FileBuffer& buffer) {
  dom::element root;
  std::string_view text = buffer.text();
  if (parser.parse(text.data(), text.size(), false).get(root)) return {};
  dom::object document;
  if (root.get_object().get(document)) return {};
  dom::element messagesElement;
  dom::array messages;
  if (document["messages"].get(messagesElement) || messagesElement.get_array().get(messages))
    return {};
  for (dom::element m : messages)
    if (!m.is_object()) return {};
  std::vector<Reply> replies;
  for (dom::element m : messages)
    if (auto reply = readMessage(m.get_object().value_unsafe())) replies.push_back(std::move(*reply));
  return replies;
}

// One line of a session log. Only a whole, valid JSON object counts; the
// header, "$set" and "$rewindTo" lines and other messages carry no "type"
// "gemini" and give nothing. Keys are matched on their raw bytes, so every
// line this accepts contains "\"tokens\"" (the prefilter in readLog).
std::optional<Reply> readLine(ondemand::parser& parser, simdjson::padded_string_view line) {
  ondemand::document doc;
  if (parser.iterate(line).get(doc)) return std::nullopt;
  ondemand::object object;
  if (doc.get_object().get(object)) return std::nullopt;
  MessageFields m;
  const bool whole = jsonl::forEachField(object, [&](ondemand::raw_json_string key, ondemand::value value) {
    if (key == "type") {
      m.type = stringValue(value);
    } else if (key == "id") {
      m.id = stringValue(value);
    } else if (key == "timestamp") {
      m.timestamp = stringValue(value);
    } else if (key == "model") {
      m.model = stringValue(value);
    } else if (key == "tokens") {
      ondemand::object tokens;
      m.tokensObject = !value.get_object().get(tokens);
      m.input = m.cached = m.output = m.thoughts = m.tool = 0;
      m.total.reset();
      if (!m.tokensObject) return true;
      return jsonl::forEachField(tokens, [&](ondemand::raw_json_string tkey, ondemand::value tvalue) {
        if (tkey == "input") m.input = jsonl::countValue(tvalue);
        else if (tkey == "cached") m.cached = jsonl::countValue(tvalue);
        else if (tkey == "output") m.output = jsonl::countValue(tvalue);
        else if (tkey == "thoughts") m.thoughts = jsonl::countValue(tvalue);
        else if (tkey == "tool") m.tool = jsonl::countValue(tvalue);
        else if (tkey == "total") m.total = integralValue(tvalue);
        return true;
      });
    }
    return true;
  });
  // A torn or otherwise broken line, or bytes after the object: skipped.
  if (!whole || !jsonl::atEnd(doc)) return std::nullopt;
  auto reply = replyFrom(m);
  // Broken further on than the walk looked: nothing of it counts.
  if (reply && !jsonl::wholeJSON(line)) return std::nullopt;
  return reply;
}

// The replies of the lines of one piece of a session log, in line order. A
// line that does not parse costs only itself.
template <typename F>
void readLog(std::string_view piece, jsonl::FileBuffer& buffer, ondemand::parser& parser, F&& onReply) {
  jsonl::forEachLineContaining(piece, {"\"tokens\""}, [&](std::string_view line) {
    if (auto reply = readLine(parser, buffer.padded(line))) onReply(std::move(*reply));
  });
}

// Splits a relative path at "/", dropping empty parts.
std::vector<std::string_view> pathParts(std::string_view relative) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    if (slash > pos) parts.push_back(relative.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

}  // namespace

bool isGeminiSessionPath(std::string_view relative) {
  std::vector<std::string_view> parts = pathParts(relative);
  const size_t n = parts.size();
  if (n < 2) return false;
  std::string_view last = parts.back();
  // A session, as one document or as a log, directly in a "chats" folder.
  if (parts[n - 2] == "chats")
    return last.starts_with("session-") && (jsonl::endsWith(last, ".json") || jsonl::endsWith(last, ".jsonl"));
  // A sub-agent's log, in a folder directly under a "chats" folder.
  return n >= 3 && parts[n - 3] == "chats" && jsonl::endsWith(last, ".jsonl");
}

namespace {

// The replies of a run of session-log lines (a line does not depend on the
// ones before it).
struct LogPart {
  std::vector<Reply> replies;
  LogPart continuation() const { return {}; }
};

size_t repliesBytes(const std::vector<Reply>& replies) {
  size_t total = replies.capacity() * sizeof(Reply);
  for (const auto& r : replies) {
    total += jsonl::heapBytes(r.event.model);
    if (r.id) total += jsonl::heapBytes(*r.id);
  }
  return total;
}

// One event per reply; of the replies with one id, the last read wins (at
// the place of the first), replies without an id follow in reading order.
std::vector<UsageEvent> mergeReplies(const std::vector<const std::vector<Reply>*>& parts) {
  std::vector<UsageEvent> byId;
  std::vector<UsageEvent> withoutId;
  std::unordered_map<std::string, size_t> slot;  // id -> index in byId
  for (const auto* replies : parts) {
    for (const Reply& reply : *replies) {
      if (!reply.id) {
        withoutId.push_back(reply.event);
        continue;
      }
      auto [it, fresh] = slot.try_emplace(*reply.id, byId.size());
      if (fresh) byId.push_back(reply.event);
      else byId[it->second] = reply.event;
    }
  }
  byId.insert(byId.end(), std::make_move_iterator(withoutId.begin()),
              std::make_move_iterator(withoutId.end()));
  return byId;
}

}  // namespace

struct GeminiSessionsCache::Impl {
  jsonl::DocumentCache<std::vector<Reply>> documents;
  jsonl::LineFileCache<LogPart> logs;
  jsonl::MergedEvents merged;
};

GeminiSessionsCache::GeminiSessionsCache() : impl_(std::make_unique<Impl>()) {}
GeminiSessionsCache::~GeminiSessionsCache() = default;

size_t GeminiSessionsCache::memoryBytes() const {
  return impl_->documents.memoryBytes(repliesBytes) +
         impl_->logs.memoryBytes([](const LogPart& p) { return repliesBytes(p.replies); }) +
         impl_->merged.memoryBytes();
}

std::vector<UsageEvent> loadGeminiSessions(const std::string& home) {
  GeminiSessionsCache once;
  return *loadGeminiSessions(home, once);
}

SharedEvents loadGeminiSessions(const std::string& home, GeminiSessionsCache& cache) {
  auto& documents = cache.impl_->documents;
  auto& logs = cache.impl_->logs;
  std::lock_guard guard(documents.lock());
  std::vector<std::string> files;
  if (!home.empty()) files = jsonl::findFiles(paths::geminiSessions(home), isGeminiSessionPath);

  // Session logs are read on from their last complete line.
  std::vector<std::string> logPaths;
  for (const auto& path : files)
    if (jsonl::endsWith(path, ".jsonl")) logPaths.push_back(path);
  ondemand::parser lineParser;
  auto logEntries = logs.update(logPaths, {}, 1,
                                [&](LogPart& part, std::string_view piece, jsonl::FileBuffer& buffer,
                                    size_t) {
                                  readLog(piece, buffer, lineParser, [&](Reply&& reply) {
                                    part.replies.push_back(std::move(reply));
                                  });
                                });

  // Each file's replies in reading order; a document is read again only
  // when its stamp changed.
  jsonl::FileBuffer buffer;
  dom::parser documentParser;
  std::vector<const std::vector<Reply>*> parts;
  size_t nextLog = 0;
  for (const auto& path : files) {
    if (jsonl::endsWith(path, ".jsonl")) {
      const auto* e = logEntries[nextLog++];
      if (!e) continue;
      parts.push_back(&e->whole.replies);
      if (e->tail) parts.push_back(&e->tail->replies);
      continue;
    }
    parts.push_back(&documents.get(path, {path}, [&] {
      return buffer.read(path) ? readDocument(documentParser, buffer) : std::vector<Reply>{};
    }));
  }
  documents.sweep();
  const bool changed = documents.takeChanged() || logs.changed();
  return cache.impl_->merged.get(changed, [&] { return mergeReplies(parts); });
}

}  // namespace brimvale
