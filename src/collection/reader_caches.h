#pragma once
// The readers' per-file caches, kept by the store between refresh cycles so
// a refresh reads only what changed. Only one cycle uses them at a time.

#include <cstddef>

#include "collection/readers/claude_projects.h"
#include "collection/readers/codex_sessions.h"
#include "collection/readers/cursor_sessions.h"
#include "collection/readers/gemini_sessions.h"
#include "collection/readers/gjc_stats.h"
#include "collection/readers/grok_usage.h"

namespace brimvale {

struct ReaderCaches {
  ClaudeProjectsCache claude;
  CodexSessionsCache codex;
  GeminiSessionsCache gemini;
  GJCStatsCache gjc;
  CursorSessionsCache cursor;
  GrokUsageCache grok;

  // Bytes the cached results hold (an estimate from their containers).
  size_t memoryBytes() const {
    return claude.memoryBytes() + codex.memoryBytes() + gemini.memoryBytes() + gjc.memoryBytes() +
           cursor.memoryBytes() + grok.memoryBytes();
  }
};

}  // namespace brimvale
