/*
 * Runs one refresh cycle of the usage store that the tray application uses, and collects what that
 * cycle produced for the CLI reports. collectUsage picks the tools and saves a default connection
 * for each of them. It then builds the store with readers that recording() wraps, and runs the
 * event loop until the store reports a new lastRefresh. The wrappers run on the background
 * executor and feed one shared Recorder with each tool's events, trimmed at --now, and with each
 * probe's outcome. Once the loop stops, the recorder is drained under its lock, and its events are
 * priced with the same table the store used.
 */
#include "cli/usage_data.h"

#include <iostream>
#include <memory>
#include <mutex>

#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "platform/event_loop.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

namespace brimvale::cli {
namespace {

// Events the cycle read, per tool, and what became of its probes. The cycle runs on the background
// executor; the lock covers the hand-over to the main thread.
struct Recorder {
  std::mutex lock;
  std::map<SourceKind, std::vector<UsageEvent>> events;
  std::map<SourceKind, int64_t> afterCutoff;
  std::optional<Time> cutoff;
  std::map<SourceKind, ProbeOutcome> outcomes;
  std::optional<StatusLineLimits> statusLine;

  SharedEvents keep(SourceKind kind, const SharedEvents& read) {
    // A null shared list counts as no events, so the kind still gets an entry, even an empty one.
    std::vector<UsageEvent> list = read ? *read : std::vector<UsageEvent>{};
    size_t cut = 0;
    // erase_if returns how many events it removed. With 10 events of which 3 lie after --now, the
    // list keeps 7 and afterCutoff records 3. Without a cutoff nothing is removed and the count is
    // 0.
    if (cutoff) cut = std::erase_if(list, [&](const UsageEvent& e) { return e.ts > *cutoff; });
    // The copy and the filtering happen outside the lock; only the writes to the shared maps are
    // guarded. A second read of the same kind replaces the first.
    std::lock_guard guard(lock);
    events[kind] = list;
    afterCutoff[kind] = static_cast<int64_t>(cut);
    // The store receives the filtered list, so its snapshot adds up exactly the events the reports
    // later show.
    return shareEvents(std::move(list));
  }
  void asked(SourceKind kind, const ProbeOutcome& outcome) {
    std::lock_guard guard(lock);
    outcomes[kind] = outcome;
  }
};

// Wraps a probe so that what became of its requests is recorded.
template <typename Answer>
void recordOutcome(std::function<Answer()>& probe, SourceKind kind,
                   const std::shared_ptr<Recorder>& r) {
  if (!probe) return;
  // The lambda captures the previous probe by value before the assignment replaces it, so it calls
  // the old function instead of itself.
  probe = [probe, r, kind] {
    Answer answer = probe();
    r->asked(kind, answer.outcome);
    return answer;
  };
}

// Wraps each reader so its events are filtered and recorded.
UsageSources recording(UsageSources s, const std::shared_ptr<Recorder>& r) {
  auto wrap = [&r](std::function<SharedEvents()>& read, SourceKind kind) {
    if (!read) return;
    read = [read, r, kind] { return r->keep(kind, read()); };
  };
  // Readers that can fail pass their failure on unrecorded.
  auto wrapFallible = [&r](std::function<Result<SharedEvents>()>& read, SourceKind kind) {
    if (!read) return;
    read = [read, r, kind]() -> Result<SharedEvents> {
      auto result = read();
      // A failed read is handed on without calling keep, so that kind gets no events entry from
      // this read.
      if (!result) return result.error();
      return r->keep(kind, std::move(result).value());
    };
  };
  wrap(s.claudeCode, SourceKind::claudeCode);
  wrapFallible(s.gjc, SourceKind::gjc);
  wrap(s.gemini, SourceKind::gemini);
  wrap(s.cursor, SourceKind::cursor);
  wrapFallible(s.grok, SourceKind::grok);
  recordOutcome(s.claudeLimits, SourceKind::claudeCode, r);
  recordOutcome(s.grokBilling, SourceKind::grok, r);
  recordOutcome(s.cursorBilling, SourceKind::cursor, r);
  if (s.claudeStatusLine) {
    s.claudeStatusLine = [read = s.claudeStatusLine, r] {
      auto limits = read();
      std::lock_guard guard(r->lock);
      r->statusLine = limits;
      return limits;
    };
  }
  if (s.codex) {
    s.codex = [read = s.codex, r] {
      CodexData data = read();
      // Codex returns its events inside a larger structure; only that field is filtered and
      // recorded, and the rest passes through unchanged.
      data.events = r->keep(SourceKind::codex, data.events);
      return data;
    };
  }
  return s;
}

}  // namespace

std::string homeFor(const CliOptions& options) { return options.home.value_or(paths::realHome()); }

AIConnection defaultConnection(SourceKind kind) {
  AIConnection c = newConnection(kind);
  // The id is the kind's raw value, so the store's snapshots, which are keyed by id, can be looked
  // up by that raw value.
  c.id = std::string(rawValue(kind));  // stable: the CLI makes its connections afresh each run
  return c;
}

UsageData collectUsage(const CliOptions& options) {
  const std::string home = homeFor(options);
  // Read-only defaults: the CLI never writes under the home.
  UserDefaults defaults(paths::defaultsFile(home), /*readOnly=*/true);
  if (defaults.problem()) std::cerr << "brimvale-cli: " << *defaults.problem() << "\n";
  ConnectionStore connections(defaults);

  std::vector<SourceKind> kinds = options.sources;
  // Tools are detected only when there is no --source and no saved connection. When saved
  // connections exist and no --source is given, kinds stays empty and those connections are used
  // as they are.
  if (kinds.empty() && connections.load().empty()) {
    for (SourceKind kind : kAllSourceKinds)
      if (isAvailable(kind, home)) kinds.push_back(kind);
  }
  if (!kinds.empty()) {
    std::vector<AIConnection> list;
    for (SourceKind kind : kinds) list.push_back(defaultConnection(kind));
    connections.save(list);
  }

  EventLoop loop;
  ThreadExecutor background;
  auto recorder = std::make_shared<Recorder>();
  // Without --now the cutoff stays empty and keep removes nothing.
  recorder->cutoff = options.now;
  UsageStore::Dependencies deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.connections = &connections;
  deps.home = home;
  if (options.now) {
    Time fixed = *options.now;
    // A fixed clock makes the store's cycle treat --now as the present.
    deps.clock = [fixed] { return fixed; };
  }
  deps.sources =
      recording(defaultSources(SourceOptions{home, options.offline, deps.clock}), recorder);
  deps.writeExchangeFiles = false;
  // Read once: the store's cycle and every report price with the same rows.
  const PriceFileLoad prices = loadPriceFile(paths::pricesFile(home));
  deps.prices = [prices] { return prices; };
  deps.tellPriceProblems = false;  // the reports print lastError

  UsageStore store(std::move(deps));
  // The first change of lastRefresh ends loop.run, so exactly one cycle completes before the
  // results are read.
  int token = store.addObserver([&](UsageStore::Field field) {
    if (field == UsageStore::Field::lastRefresh) loop.quit();
  });
  loop.run();
  store.removeObserver(token);

  UsageData data;
  data.connections = store.connections();
  data.snapshots = store.snapshots();
  {
    // The lock orders these reads after the background thread's last writes to the recorder.
    std::lock_guard guard(recorder->lock);
    data.events = std::move(recorder->events);
    for (auto& [kind, events] : data.events) events = priced(std::move(events), prices.table);
    data.afterNow = std::move(recorder->afterCutoff);
    data.probeOutcomes = std::move(recorder->outcomes);
    data.statusLine = std::move(recorder->statusLine);
  }
  data.grokBilling = store.grokBilling();
  data.cursorBilling = store.cursorBilling();
  data.paces = store.paces();
  data.probeWaits = store.probeWaits();
  data.lastError = store.lastError();
  data.payload = store.lastPayload();
  data.prices = prices.table;
  // The time is taken from --now, else from the time of the last refresh, else from the current
  // clock.
  data.now = options.now.value_or(store.lastRefresh().value_or(Clock::now()));
  return data;
}

}  // namespace brimvale::cli
