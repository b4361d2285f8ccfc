#include "collection/usage_store.h"

#include <filesystem>
#include <iostream>
#include <set>
#include <utility>

#include "collection/aggregation.h"
#include "collection/readers/jsonl_lines.h"
#include "connections/connection_store.h"
#include "model/snapshot_io.h"
#include "model/widget_payload.h"
#include "platform/paths.h"
#include "platform/store_error.h"
#include "platform/write_problems.h"

namespace brimvale {

std::map<SourceKind, std::vector<std::string>> recordFolders(const std::string& home) {
  if (home.empty()) return {};
  auto folderOf = [](std::string path) { return path.substr(0, path.rfind('/')); };
  return {
      {SourceKind::claudeCode, {paths::claudeProjects(home)}},
      {SourceKind::codex, {paths::codexSessions(home)}},
      {SourceKind::gemini, {paths::geminiSessions(home)}},
      {SourceKind::gjc,
       {folderOf(paths::gjcStatsDB(home))}},  // the database and the sessions below
      {SourceKind::cursor,
       {paths::cursorProjects(home), folderOf(paths::cursorTrackingDB(home)),
        folderOf(paths::cursorStateDB(home))}},
      {SourceKind::grok, {folderOf(paths::grokDB(home))}},
  };
}

// Which providers this cycle may ask, and what they last answered.
struct UsageStore::CyclePlan {
  Time at{};  // when the refresh was started: the time of any request it sends
  bool askClaude = false;
  bool askGrok = false;
  bool askCursor = false;
  std::vector<LimitWindow> claude;
  std::optional<GrokBilling> grok;
  std::optional<CursorBilling> cursor;
};

struct UsageStore::CycleResult {
  std::map<std::string, UsageSnapshot> snapshots;
  UsageSnapshot combined;
  std::optional<GrokBilling> grokBilling;
  std::optional<CursorBilling> cursorBilling;
  std::vector<std::string> problems;
  std::vector<std::string> priceProblems;
  WidgetPayload payload;
  // The figures shown, kept for the next cycles, and what became of the
  // requests sent (none when a provider was not asked).
  Time plannedAt{};
  std::vector<LimitWindow> claudeWindows;
  std::optional<ProbeOutcome> claudeOutcome;
  std::optional<ProbeOutcome> grokOutcome;
  std::optional<ProbeOutcome> cursorOutcome;
};

namespace {

// Models that only the catch-all row prices: their costs are guesses.
void markGuessedPrices(UsageTally& t, const PriceTable& table) {
  for (ModelUsage& m : t.models) m.guessedPrice = table.pricedByCatchAll(m.id);
}

}  // namespace

// The tallies of the previous cycle, by the event lists they were made from
// and the price table that priced them. A tool whose reader hands back the
// same list, or an equal one, keeps its tally while the table is the same;
// the combined tally is kept while every tool's list is kept. The lists are
// held, so a list's address is never that of another one.
struct UsageStore::Tallies {
  struct Tool {
    SharedEvents events;  // as read
    UsageTally tally;     // of the events priced with `table`
  };
  std::map<SourceKind, Tool> tools;
  std::vector<SharedEvents> combinedFrom;
  UsageTally combined;
  PriceTable table;

  // Brings the tallies up to this cycle's lists (each list that equals the
  // kept one is replaced by it). The tallies to make anew are made side by
  // side: after a change, the changed tool's and the combined one. Another
  // price table makes every tally anew, so no figure mixes two tables.
  void update(std::map<SourceKind, SharedEvents>& events, const PriceTable& prices) {
    if (!(prices == table)) {
      tools.clear();
      combinedFrom.clear();
      table = prices;
    }
    std::erase_if(tools, [&](const auto& kv) { return !events.count(kv.first); });
    std::vector<std::function<void()>> jobs;
    std::vector<SharedEvents> lists;
    for (auto& [kind, list] : events) {
      auto it = tools.find(kind);
      if (it != tools.end() && (it->second.events == list || *it->second.events == *list)) {
        list = it->second.events;
      } else {
        Tool& tool = tools[kind];
        tool.events = list;
        jobs.push_back([&tool, this] {
          tool.tally = tally(*priced(tool.events, table));
          markGuessedPrices(tool.tally, table);
        });
      }
      lists.push_back(list);
    }
    if (lists != combinedFrom || lists.empty()) {
      combinedFrom = std::move(lists);
      // The largest job first.
      jobs.insert(jobs.begin(), [this] {
        std::vector<SharedEvents> pricedLists;
        for (const auto& list : combinedFrom) pricedLists.push_back(priced(list, table));
        std::vector<const std::vector<UsageEvent>*> parts;
        for (const auto& list : pricedLists) parts.push_back(list.get());
        combined = tally(parts);
        markGuessedPrices(combined, table);
      });
    }
    jsonl::parallelFor(jobs.size(), std::min(jobs.size(), jsonl::workerCount()),
                       [&](size_t job, size_t) { jobs[job](); });
  }
  const UsageTally& of(SourceKind kind) const {
    static const UsageTally kNone;
    auto it = tools.find(kind);
    return it == tools.end() ? kNone : it->second.tally;
  }
};

UsageStore::UsageStore(Dependencies deps)
    : deps_(std::move(deps)),
      tallies_(std::make_shared<Tallies>()),
      self_(std::make_shared<UsageStore*>(this)) {
  if (!deps_.clock) deps_.clock = [] { return Clock::now(); };
  if (!deps_.steadyClock) deps_.steadyClock = [] { return std::chrono::steady_clock::now(); };
  if (!deps_.prices && deps_.home.empty()) deps_.prices = [] { return PriceFileLoad{}; };
  if (!deps_.prices)
    deps_.prices = [file = paths::pricesFile(deps_.home)] { return loadPriceFile(file); };
  if (deps_.connections) connections_ = deps_.connections->load();
  refresh();
}

UsageStore::~UsageStore() {
  *self_ = nullptr;
  watcher_.reset();  // its thread ends before the store goes
  if (timer_) deps_.loop->cancel(*timer_);
}

int UsageStore::addObserver(Observer observer) { return observers_.add(std::move(observer)); }

void UsageStore::removeObserver(int token) { observers_.remove(token); }

void UsageStore::notify(Field field) { observers_.notify(field); }

void UsageStore::refresh(RefreshTrigger trigger) {
  if (refreshInFlight_) {
    refreshQueued_ = true;
    // The queued cycle stands for every refresh it replaces.
    queuedTrigger_ = std::max(queuedTrigger_, trigger);
    return;
  }
  refreshInFlight_ = true;
  lastCycleStart_ = deps_.steadyClock();
  std::vector<AIConnection> list = connections_;
  std::weak_ptr<UsageStore*> weak = self_;
  UsageSources sources = deps_.sources;
  auto clock = deps_.clock;
  auto prices = deps_.prices;
  MainLoop* loop = deps_.loop;
  deps_.background->submit([weak, list = std::move(list), sources = std::move(sources),
                            clock = std::move(clock), prices = std::move(prices), loop,
                            tallies = tallies_, plan = planProbes(trigger)] {
    {
      auto alive = weak.lock();
      if (!alive || !*alive) return;
    }
    auto result =
        std::make_shared<CycleResult>(runCycle(sources, list, clock, prices, *tallies, plan));
    loop->post([weak, result] {
      auto alive = weak.lock();
      if (alive && *alive) (*alive)->publish(std::move(*result));
    });
  });
}

void UsageStore::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (timer_) {
    deps_.loop->cancel(*timer_);
    timer_.reset();
  }
  watcher_.reset();
  lastChange_.reset();
  if (!active) return;
  watchConnectedFolders();
  refresh();
  std::weak_ptr<UsageStore*> weak = self_;
  timer_ = deps_.loop->startRepeating(ProbeSchedule::kPace, [weak] {
    auto alive = weak.lock();
    if (alive && *alive) (*alive)->refresh(RefreshTrigger::timer);
  });
}

void UsageStore::iconChanged() { notify(Field::snapshots); }

std::vector<std::string> UsageStore::watchedFolders() const {
  return watcher_ ? watcher_->roots() : std::vector<std::string>{};
}

void UsageStore::watchConnectedFolders() {
  if (!deps_.watchRecords || !active_) return;
  std::vector<std::string> roots;
  std::set<SourceKind> kinds;
  for (const auto& c : connections_) kinds.insert(c.source);
  for (SourceKind kind : kinds) {
    auto it = deps_.sources.recordFolders.find(kind);
    if (it != deps_.sources.recordFolders.end())
      roots.insert(roots.end(), it->second.begin(), it->second.end());
  }
  if (!watcher_) {
    // The watcher's thread only hands the news to the main loop, one
    // message at a time however many changes come in.
    std::weak_ptr<UsageStore*> weak = self_;
    MainLoop* loop = deps_.loop;
    auto posted = changePosted_;
    watcher_ = std::make_unique<FolderWatcher>([weak, loop, posted] {
      if (posted->exchange(true)) return;
      loop->post([weak, posted] {
        posted->store(false);
        auto alive = weak.lock();
        if (alive && *alive) (*alive)->recordsChanged();
      });
    });
  } else if (watcher_->roots() == roots && watcher_->complete()) {
    return;
  }
  // Folders that cannot be watched (not there yet, watch limit) are tried
  // again after the next cycle; the periodic timer covers them meanwhile.
  watcher_->watch(roots);
}

void UsageStore::recordsChanged() {
  if (!active_) return;
  lastChange_ = deps_.steadyClock();
  if (!changeCheckArmed_) scheduleChangeCheck(kQuietTime);
}

void UsageStore::scheduleChangeCheck(std::chrono::steady_clock::duration after) {
  changeCheckArmed_ = true;
  auto delay = std::chrono::ceil<std::chrono::milliseconds>(after);
  std::weak_ptr<UsageStore*> weak = self_;
  deps_.loop->postDelayed(std::max(delay, std::chrono::milliseconds(1)), [weak] {
    auto alive = weak.lock();
    if (alive && *alive) (*alive)->changeCheck();
  });
}

void UsageStore::changeCheck() {
  changeCheckArmed_ = false;
  if (!active_ || !lastChange_) return;
  const auto now = deps_.steadyClock();
  // Wait until the burst has been quiet for a while, then keep the gap.
  if (now - *lastChange_ < kQuietTime) {
    scheduleChangeCheck(kQuietTime - (now - *lastChange_));
    return;
  }
  if (lastCycleStart_ && now - *lastCycleStart_ < kMinGap) {
    scheduleChangeCheck(kMinGap - (now - *lastCycleStart_));
    return;
  }
  lastChange_.reset();
  refresh(RefreshTrigger::records);
}

void UsageStore::addConnection(SourceKind source, std::optional<RGBColor> color) {
  for (const auto& c : connections_)
    if (c.source == source) return;
  connections_.push_back(newConnection(source, color));
  saveConnections();
  notify(Field::connections);
  refresh();
}

void UsageStore::saveConnections() {
  if (!deps_.connections) return;
  const bool saved = deps_.connections->save(connections_);
  if (deps_.writes)
    deps_.writes->report(WriteProblems::Kind::settings, saved,
                         std::filesystem::path(deps_.connections->path()).parent_path().string());
}

void UsageStore::removeConnection(const std::string& id) {
  std::erase_if(connections_, [&](const AIConnection& c) { return c.id == id; });
  snapshots_.erase(id);
  saveConnections();
  notify(Field::connections);
  notify(Field::snapshots);
  // The remaining tools' last answers serve; nothing new to ask.
  refresh(RefreshTrigger::records);
}

void UsageStore::updateConnection(const AIConnection& connection) {
  for (auto& c : connections_) {
    if (c.id == connection.id) {
      c = connection;
      saveConnections();
      notify(Field::connections);
      return;
    }
  }
}

namespace {

// An absent list is an empty one.
SharedEvents orEmpty(SharedEvents events) { return events ? events : shareEvents({}); }

// Runs a reader that may fail; a failure becomes "<label>: <description>"
// and no events.
template <typename Read>
std::optional<SharedEvents> readReporting(const Read& read, const char* label,
                                          std::vector<std::string>& problems) {
  if (!read) return shareEvents({});
  std::string description;
  try {
    Result<SharedEvents> events = read();
    if (events) return orEmpty(std::move(events).value());
    description = events.error().description;
  } catch (const std::exception& e) {  // not expected, but never lost
    description = e.what();
  }
  problems.push_back(std::string(label) + ": " + description);
  return std::nullopt;
}

template <typename Read>
auto readQuietly(const Read& read) -> decltype(read()) {
  if (!read) return {};
  try {
    return read();
  } catch (const std::exception&) {
    return {};
  }
}

// The time the newest of the windows was read; none without any stamp.
std::optional<Time> readAt(const std::vector<LimitWindow>& windows) {
  std::optional<Time> at;
  for (const auto& w : windows)
    if (w.asOf && (!at || *w.asOf > *at)) at = w.asOf;
  return at;
}

// Claude's windows for this cycle: those Claude Code's status line saved when
// they are fresh and newer than the last answer (then nothing is sent), else
// a new answer of the probe when it may ask and has one that is not older,
// else the last ones. Windows read live carry the time of reading.
std::vector<LimitWindow> claudeWindows(const UsageSources& sources, std::vector<LimitWindow> last,
                                       bool mayAsk, Time now,
                                       std::optional<ProbeOutcome>& outcome) {
  const std::optional<Time> lastAt = readAt(last);
  if (auto told = readQuietly(sources.claudeStatusLine)) {
    const bool fresh = told->seenAt <= now + std::chrono::seconds(5) &&
                       now - told->seenAt < UsageStore::kStatusLineFreshFor;
    // Equal when the windows held came from this very file.
    if (fresh && (!lastAt || told->seenAt >= *lastAt) && !told->windows.empty())
      return unexpiredWindows(std::move(told->windows), now);
  }
  if (!mayAsk || !sources.claudeLimits) return unexpiredWindows(std::move(last), now);
  ProbeAnswer<std::vector<LimitWindow>> answer = readQuietly(sources.claudeLimits);
  outcome = answer.outcome;
  if (answer.outcome.kind == ProbeOutcome::Kind::ok) {
    for (auto& w : answer.value)
      if (!w.asOf) w.asOf = now;
  }
  const std::optional<Time> answerAt = readAt(answer.value);
  // A stored report older than what we hold (read after a 429) is no news.
  if (!answer.value.empty() && (!lastAt || (answerAt && *answerAt >= *lastAt)))
    return unexpiredWindows(std::move(answer.value), now);
  return unexpiredWindows(std::move(last), now);
}

// A billing value for this cycle: a new answer when the probe may ask and
// has one, else the last one while its period lasts.
template <typename Billing>
std::optional<Billing> billingFigures(
    const std::function<ProbeAnswer<std::optional<Billing>>()>& probe, std::optional<Billing> last,
    bool mayAsk, Time now, std::optional<ProbeOutcome>& outcome) {
  if (mayAsk && probe) {
    ProbeAnswer<std::optional<Billing>> answer = readQuietly(probe);
    outcome = answer.outcome;
    if (answer.value) return unexpiredBilling(std::move(answer.value), now);
  }
  return unexpiredBilling(std::move(last), now);
}

}  // namespace

UsageStore::CyclePlan UsageStore::planProbes(RefreshTrigger trigger) const {
  CyclePlan plan;
  plan.at = deps_.clock();
  plan.askClaude = claudeProbe_.schedule.mayAsk(trigger, plan.at);
  plan.askGrok = grokProbe_.schedule.mayAsk(trigger, plan.at);
  plan.askCursor = cursorProbe_.schedule.mayAsk(trigger, plan.at);
  plan.claude = claudeProbe_.last;
  plan.grok = grokProbe_.last;
  plan.cursor = cursorProbe_.last;
  return plan;
}

void UsageStore::keepProbeResults(const CycleResult& result) {
  const Time now = deps_.clock();
  if (result.claudeOutcome)
    claudeProbe_.schedule.asked(result.plannedAt, *result.claudeOutcome, now);
  if (result.grokOutcome) grokProbe_.schedule.asked(result.plannedAt, *result.grokOutcome, now);
  if (result.cursorOutcome)
    cursorProbe_.schedule.asked(result.plannedAt, *result.cursorOutcome, now);
  claudeProbe_.last = result.claudeWindows;
  grokProbe_.last = result.grokBilling;
  cursorProbe_.last = result.cursorBilling;
  probeWaits_ = ProbeWaits{claudeProbe_.schedule.wait(now), grokProbe_.schedule.wait(now),
                           cursorProbe_.schedule.wait(now)};
}

UsageStore::CycleResult UsageStore::runCycle(const UsageSources& sources,
                                             const std::vector<AIConnection>& list,
                                             const std::function<Time()>& clock,
                                             const std::function<PriceFileLoad()>& prices,
                                             Tallies& tallies, const CyclePlan& plan) {
  CycleResult result;
  result.plannedAt = plan.at;
  // One table for the whole cycle, read before the records.
  PriceFileLoad priceList = prices();
  result.priceProblems = std::move(priceList.problems);
  std::set<SourceKind> kinds;
  for (const auto& c : list) kinds.insert(c.source);

  std::map<SourceKind, SharedEvents> events;
  std::vector<LimitWindow> codexLimits;
  for (SourceKind kind : kinds) {
    switch (kind) {
      case SourceKind::claudeCode: events[kind] = orEmpty(readQuietly(sources.claudeCode)); break;
      case SourceKind::gjc:
        if (auto read = readReporting(sources.gjc, "gjc", result.problems))
          events[kind] = std::move(*read);
        break;
      case SourceKind::codex: {
        CodexData data = readQuietly(sources.codex);
        events[kind] = orEmpty(std::move(data.events));
        codexLimits = std::move(data.limits);
        break;
      }
      case SourceKind::gemini: events[kind] = orEmpty(readQuietly(sources.gemini)); break;
      case SourceKind::cursor: events[kind] = orEmpty(readQuietly(sources.cursor)); break;
      case SourceKind::grok:
        if (auto read = readReporting(sources.grok, "grok", result.problems))
          events[kind] = std::move(*read);
        break;
    }
  }

  const Time now = clock();
  AggregationLimits limits;
  limits.gpt = std::move(codexLimits);
  if (kinds.count(SourceKind::claudeCode) || kinds.count(SourceKind::gjc)) {
    result.claudeWindows =
        claudeWindows(sources, plan.claude, plan.askClaude, now, result.claudeOutcome);
    limits.claude = result.claudeWindows;
  }
  if (kinds.count(SourceKind::grok)) {
    result.grokBilling =
        billingFigures(sources.grokBilling, plan.grok, plan.askGrok, now, result.grokOutcome);
    if (result.grokBilling) limits.grok.push_back(result.grokBilling->weeklyWindow());
  }
  if (kinds.count(SourceKind::cursor)) {
    result.cursorBilling = billingFigures(sources.cursorBilling, plan.cursor, plan.askCursor, now,
                                          result.cursorOutcome);
    if (result.cursorBilling) limits.cursor.push_back(result.cursorBilling->monthlyWindow());
  }

  // Only the last step, seeing the tallies at `now`, is done on every cycle.
  tallies.update(events, priceList.table);
  for (const auto& c : list)
    result.snapshots[c.id] =
        snapshotAt(tallies.of(c.source), now, limits, fallbackProviderKind(c.source));
  std::optional<ProviderKind> preferred;
  if (!list.empty() && kinds.size() == 1) preferred = fallbackProviderKind(list.front().source);
  result.combined = snapshotAt(tallies.combined, now, limits, preferred);

  result.payload.combined = result.combined;
  for (const auto& c : list) {
    std::string key(rawValue(c.source));
    result.payload.sources[key] = result.snapshots[c.id];
    result.payload.names[key] = c.name;
  }
  return result;
}

void UsageStore::publish(CycleResult result) {
  refreshInFlight_ = false;
  keepProbeResults(result);
  snapshots_ = std::move(result.snapshots);
  const Time now = result.combined.generatedAt;  // the cycle's now
  readings_.record(snapshots_, now);
  paces_ = windowPaces(snapshots_, readings_, result.cursorBilling, result.grokBilling, now);
  notify(Field::snapshots);
  combined_ = std::move(result.combined);
  notify(Field::combined);
  grokBilling_ = std::move(result.grokBilling);
  cursorBilling_ = std::move(result.cursorBilling);
  notify(Field::billing);

  if (deps_.tellPriceProblems && result.priceProblems != priceProblems_) {
    // A row the user got wrong is told once, not on every refresh.
    for (const auto& p : result.priceProblems) std::cerr << "brimvale: " << p << "\n";
    priceProblems_ = result.priceProblems;
  }
  result.problems.insert(result.problems.end(), result.priceProblems.begin(),
                         result.priceProblems.end());
  if (result.problems.empty()) {
    lastError_.reset();
  } else {
    std::string joined;
    for (const auto& p : result.problems) joined += (joined.empty() ? "" : " / ") + p;
    lastError_ = std::move(joined);
  }
  notify(Field::lastError);
  lastRefresh_ = deps_.clock();
  notify(Field::lastRefresh);

  if (deps_.writeExchangeFiles) {
    // Failures leave the previous files in place.
    const bool snapshotSaved = SnapshotIO::save(deps_.home, *combined_).ok();
    // The widget host watches this file: rewriting it is the reload request.
    const bool payloadSaved = SnapshotIO::savePayload(deps_.home, result.payload).ok();
    if (deps_.writes)
      deps_.writes->report(WriteProblems::Kind::exchange, snapshotSaved && payloadSaved,
                           SnapshotIO::directory(deps_.home));
  }
  lastPayload_ = std::move(result.payload);
  // Connections may have changed, folders may have appeared.
  if (watcher_) watchConnectedFolders();

  if (refreshQueued_) {
    refreshQueued_ = false;
    refresh(std::exchange(queuedTrigger_, RefreshTrigger::records));
  }
}

}  // namespace brimvale
