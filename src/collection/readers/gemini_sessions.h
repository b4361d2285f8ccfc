#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/usage_event.h"

namespace brimvale {

// Gemini CLI chat sessions under home/.gemini/tmp, one event per model reply
// (provider "google"). Two shapes are read:
// - session documents ".../chats/session-*.json": a JSON object whose
//   "messages" is an array of objects; any other document yields nothing;
// - session logs, one JSON object per line: ".../chats/session-*.jsonl", and
//   a sub-agent's ".../chats/<folder>/<any name>.jsonl". A line that is an
//   object with "type" "gemini" is a reply under the same rules as a
//   document's message; the header, "$set" and "$rewindTo" lines and other
//   messages give nothing (a rewind does not take back spent usage), and a
//   line that does not parse (a torn last line) is skipped on its own.
// Replies are de-duplicated by their "id" across all files of both shapes,
// the last read winning (a log writes a reply again when its tool calls are
// added). Reading order: files in the byte order of their paths below the
// folder (so "session-x.json" before "session-x.jsonl", and a session's
// sub-agent folder by its name), replies in document or line order. Never
// fails.
std::vector<UsageEvent> loadGeminiSessions(const std::string& home);

// What loadGeminiSessions keeps between refreshes: the replies of each
// session document, read again only when the file's size, time or identity
// changed, and each JSON-lines log, read on from its last complete line.
// While nothing changed, the result is the very list of the previous call.
class GeminiSessionsCache {
 public:
  GeminiSessionsCache();
  ~GeminiSessionsCache();
  GeminiSessionsCache(const GeminiSessionsCache&) = delete;
  GeminiSessionsCache& operator=(const GeminiSessionsCache&) = delete;
  size_t memoryBytes() const;

 private:
  friend SharedEvents loadGeminiSessions(const std::string&, GeminiSessionsCache&);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
SharedEvents loadGeminiSessions(const std::string& home, GeminiSessionsCache& cache);

// The path rule above, for a path relative to home/.gemini/tmp.
bool isGeminiSessionPath(std::string_view relative);

}  // namespace brimvale
