#include "collection/reader_caches.h"
#include "collection/readers/claude_projects.h"
#include "collection/readers/codex_sessions.h"
#include "collection/readers/cursor_sessions.h"
#include "collection/readers/gemini_sessions.h"
#include "collection/readers/gjc_stats.h"
#include "collection/readers/grok_usage.h"
#include "collection/usage_store.h"
#include "limits/account_token_store.h"
#include "limits/cursor_usage_probe.h"
#include "limits/grok_usage_probe.h"
#include "limits/rate_limit_probe.h"
#include "model/status_line_limits.h"
#include "net/endpoints.h"
#include "platform/paths.h"

namespace brimvale {

namespace {

// A reader that can fail, its events shared.
Result<SharedEvents> shared(Result<std::vector<UsageEvent>> read) {
  if (!read) return read.error();
  return shareEvents(std::move(read).value());
}

}  // namespace

UsageSources defaultSources(const SourceOptions& options) {
  const std::string home = options.home;
  // Readers that judge "now" (reset windows, records without a time) use the
  // same clock as the cycle, so a fixed clock gives a reproducible result.
  std::function<Time()> clock = options.clock ? options.clock : [] { return Clock::now(); };
  UsageSources s;
  // Owned by whoever keeps these sources (the store), between its cycles.
  auto caches = std::make_shared<ReaderCaches>();
  s.claudeCode = [home, caches] { return loadClaudeProjects(home, caches->claude); };
  s.gjc = [home, caches] { return shared(loadGJCStats(home, caches->gjc)); };
  s.codex = [home, clock, caches] { return loadCodexSessions(home, clock(), caches->codex); };
  s.gemini = [home, caches] { return loadGeminiSessions(home, caches->gemini); };
  s.cursor = [home, clock, caches] {
    return shareEvents(loadCursorSessions(home, clock(), caches->cursor));
  };
  s.grok = [home, clock, caches] { return shared(loadGrokUsage(home, clock(), caches->grok)); };
  s.recordFolders = recordFolders(home);
  // A file in the exchange folder, so offline runs use it too.
  s.claudeStatusLine = [home] { return StatusLineLimits::load(home); };
  if (!options.offline) {
    ProbeEnvironment base;
    base.home = home;
    base.endpoints = Endpoints::fromEnvironment();
    base.now = clock;
    s.claudeLimits = [base] {
      RateLimitProbe::Environment env{base, {}};
      env.accountToken = [base] {
        return AccountTokenStore::validAccessToken(AccountTokenStore::Environment{base});
      };
      return RateLimitProbe::ask(env);
    };
    s.grokBilling = [base] { return GrokUsageProbe::ask(GrokUsageProbe::Environment{base, {}}); };
    s.cursorBilling = [base] { return CursorUsageProbe::ask(CursorUsageProbe::Environment{base}); };
  }
  return s;
}

}  // namespace brimvale
