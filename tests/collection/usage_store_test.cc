/*
 * Tests the usage store from outside, with a temporary home, a clock fixed at kNow and readers
 * given as lambdas that count their calls. A cycle waits on the manual background queue until
 * drain() runs it, and the publications it posts run on the manual loop, so each test decides
 * exactly when work happens. Connections are saved to the connection store before start(), so the
 * store loads them and its constructor queues the first cycle. The tests cover what cycles publish
 * and write, how refreshes and timers are counted, connection edits, which readers and probes are
 * called, error reporting, kept tallies, and a cycle that outlives its store.
 */
#include "collection/usage_store.h"

#include "collection/aggregation.h"

#include <gtest/gtest.h>

#include "platform/write_problems.h"

#include <filesystem>
#include <fstream>

#include "connections/connection_store.h"
#include "model/snapshot_io.h"
#include "platform/manual_loop.h"
#include "platform/store_error.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");

// The timestamp is dereferenced without a check, so every literal passed here must parse; tokens
// default to 100 and the provider to empty.
UsageEvent event(const char* ts, const char* model, double cost, int64_t tokens = 100,
                 const char* provider = "") {
  return UsageEvent{*parseISO8601(ts), model, tokens, cost, provider};
}

// Label and id are the same string and both optional parts are left empty, so only the used
// fraction differs between windows.
LimitWindow window(const char* id, double used) { return LimitWindow{id, id, used, {}, {}}; }

// A store over a temporary home, a manual loop and a manual background queue.
struct StoreHarness {
  test::TempDir home;
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore connectionStore{defaults};
  ManualMainLoop loop;
  ManualExecutor background;
  // Copied into the dependencies by start(), so a test must set its readers before calling
  // start().
  UsageSources sources;
  int claudeLimitCalls = 0;
  // The store reads this through deps.clock; a test moves it between refreshes to make a cycle see
  // a later day.
  Time now = kNow;  // the cycles' clock
  std::unique_ptr<UsageStore> store;
  // Fields in the order observers were told, used to check what one cycle publishes.
  std::vector<UsageStore::Field> published;
  WriteProblems writes;

  // Builds the store, which queues its first cycle right away; nothing runs until drain().
  void start() {
    UsageStore::Dependencies deps;
    deps.loop = &loop;
    deps.background = &background;
    deps.connections = &connectionStore;
    deps.home = home.path();
    deps.sources = sources;
    deps.clock = [this] { return now; };
    deps.writes = &writes;
    store = std::make_unique<UsageStore>(std::move(deps));
    store->addObserver([this](UsageStore::Field f) { published.push_back(f); });
  }
  // Runs every queued cycle and the publications they post.
  int drain() {
    int cycles = 0;
    for (;;) {
      loop.runPending();
      if (!background.runOne()) break;
      ++cycles;
    }
    loop.runPending();
    return cycles;
  }
  void connect(std::initializer_list<SourceKind> kinds) {
    std::vector<AIConnection> list;
    for (SourceKind k : kinds) {
      AIConnection c;
      c.id = makeUUID();
      c.source = k;
      // list.size() is read before the push, so the suffixes run #0, #1, …, and two connections of
      // one tool still get different names.
      c.name = std::string(defaultName(k)) + " #" + std::to_string(list.size());
      c.colorHex = "FF0000";
      c.metricKey = "session";
      list.push_back(c);
    }
    connectionStore.save(list);
  }
};

// No connections: one cycle still runs and publishes an empty combined snapshot whose provider is
// "generic".
TEST(UsageStore, WithNoConnectionsPublishesAnEmptyCombinedSnapshotAndWritesBothFiles) {
  StoreHarness h;
  h.start();
  EXPECT_EQ(h.drain(), 1);
  const UsageStore& s = *h.store;
  EXPECT_TRUE(s.snapshots().empty());
  ASSERT_TRUE(s.combined());
  EXPECT_EQ(s.combined()->provider, "generic");
  EXPECT_EQ(s.combined()->totalMessages, 0);
  EXPECT_TRUE(s.combined()->days.empty());
  EXPECT_FALSE(s.lastError());
  EXPECT_EQ(s.lastRefresh(), kNow);
  EXPECT_EQ(SnapshotIO::load(h.home.path()), s.combined());
  auto payload = SnapshotIO::loadPayload(h.home.path());
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->combined, s.combined());
  EXPECT_TRUE(payload->sources.empty());
  // Only the two files, no temporary left behind.
  size_t files = 0;
  // Exactly two entries in the exchange folder shows the writes left no temporary file behind.
  for (auto& e : std::filesystem::directory_iterator(SnapshotIO::directory(h.home.path()))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u);
  using F = UsageStore::Field;
  // One cycle publishes these five fields once each, in this order.
  EXPECT_EQ(h.published,
            (std::vector<F>{F::snapshots, F::combined, F::billing, F::lastError, F::lastRefresh}));
}

// The exchange files and the connections report every write; a failure is
// kept until a later write of the same kind succeeds.
TEST(UsageStore, FailedWritesOfTheExchangeFilesAndTheConnectionsAreReported) {
  StoreHarness h;
  const std::string exchange = SnapshotIO::directory(h.home.path());
  // A file where the exchange folder belongs: nothing can be written there.
  std::filesystem::create_directories(std::filesystem::path(exchange).parent_path());
  // A regular file at the folder's path makes every exchange write fail, and the failure records
  // that path.
  std::ofstream(exchange) << "in the way";
  h.start();
  h.drain();
  ASSERT_TRUE(h.writes.first());
  EXPECT_EQ(*h.writes.first(), (WriteProblems::Failure{WriteProblems::Kind::exchange, exchange}));
  std::filesystem::remove(exchange);
  h.store->refresh();
  h.drain();
  // The next successful exchange write clears the failure.
  EXPECT_FALSE(h.writes.first());

  // The settings file replaced by a folder: adding a connection is not saved.
  const std::string file = h.defaults.path();
  // A folder at the settings file's path makes saving the connection list fail.
  std::filesystem::create_directories(file + "/in-the-way");
  h.store->addConnection(SourceKind::codex, hex("FF0000"));
  ASSERT_TRUE(h.writes.first());
  EXPECT_EQ(h.writes.first()->kind, WriteProblems::Kind::settings);
  std::filesystem::remove_all(file);
  h.store->removeConnection(h.store->connections().at(0).id);
  // Checked before drain(), so the successful save is done by removeConnection itself, not by a
  // cycle.
  EXPECT_FALSE(h.writes.first());
  h.drain();
}

TEST(UsageStore, RefreshesDuringACycleCollapseIntoOneQueuedCycle) {
  StoreHarness h;
  int reads = 0;
  h.sources.claudeCode = [&] {
    ++reads;
    return shareEvents({});
  };
  h.connect({SourceKind::claudeCode});
  h.start();
  // The constructor's cycle is still queued, so the five refreshes below add nothing to the queue.
  EXPECT_TRUE(h.store->refreshInFlight());
  for (int i = 0; i < 5; ++i) h.store->refresh();
  EXPECT_EQ(h.background.queued(), 1u);
  // Two cycles: the queued one, plus one more for all five refreshes together.
  EXPECT_EQ(h.drain(), 2);
  EXPECT_EQ(reads, 2);
  EXPECT_FALSE(h.store->refreshInFlight());
}

TEST(UsageStore, ActivatingTwiceStartsOneTimerAndOneRefresh) {
  StoreHarness h;
  h.start();
  h.drain();
  h.store->setActive(true);
  h.store->setActive(true);
  // The second setActive(true) adds no timer and no extra cycle.
  EXPECT_EQ(h.loop.timerCount(), 1u);
  EXPECT_EQ(h.drain(), 1);
  // 60 s of loop time gives exactly one timer cycle, and none after deactivation.
  h.loop.advance(std::chrono::seconds(60));
  EXPECT_EQ(h.drain(), 1);
  h.store->setActive(false);
  EXPECT_EQ(h.loop.timerCount(), 0u);
  h.loop.advance(std::chrono::seconds(120));
  EXPECT_EQ(h.drain(), 0);
}

TEST(UsageStore, ConnectionOperations) {
  StoreHarness h;
  h.start();
  h.drain();
  h.store->addConnection(SourceKind::codex, RGBColor{1, 0, 0, 1});
  EXPECT_EQ(h.drain(), 1);
  ASSERT_EQ(h.store->connections().size(), 1u);
  AIConnection c = h.store->connections()[0];
  EXPECT_EQ(c.name, "Codex CLI");
  EXPECT_EQ(c.colorHex, "FF0000");
  EXPECT_EQ(c.metricKey, "session");
  EXPECT_EQ(c.iconKey, "auto");  // the provider's mark
  EXPECT_EQ(c.id.size(), 36u);
  // 36 characters of dashes, digits and uppercase A–F only.
  for (char ch : c.id) EXPECT_TRUE(ch == '-' || std::isdigit(ch) || (ch >= 'A' && ch <= 'F'));

  // A tool that is already connected: nothing changes, no refresh starts.
  h.store->addConnection(SourceKind::codex, RGBColor{0, 1, 0, 1});
  EXPECT_EQ(h.store->connections().size(), 1u);
  // Nothing was queued, so a duplicate tool starts no cycle.
  EXPECT_EQ(h.background.queued(), 0u);

  h.store->addConnection(SourceKind::grok, RGBColor{0, 0, 1, 1});
  h.drain();
  EXPECT_EQ(h.store->connections()[1].metricKey, "week");

  c.name = "Mine";
  h.store->updateConnection(c);
  // A rename saves the list but starts no cycle.
  EXPECT_EQ(h.background.queued(), 0u);
  EXPECT_EQ(h.store->connections()[0].name, "Mine");

  // Survives a restart, in order.
  EXPECT_EQ(ConnectionStore(h.defaults).load(), h.store->connections());
  UserDefaults reread = UserDefaults::forHome(h.home.path());
  // A fresh UserDefaults reads the file from disk, so this checks the list order on disk, not only
  // in memory.
  EXPECT_EQ(ConnectionStore(reread).load(), h.store->connections());

  h.store->removeConnection(c.id);
  EXPECT_EQ(h.store->connections().size(), 1u);
  // The snapshot is dropped at once; the cycle that follows runs after this check.
  EXPECT_EQ(h.store->snapshots().count(c.id), 0u);
  EXPECT_EQ(h.drain(), 1);
  EXPECT_EQ(ConnectionStore(h.defaults).load().size(), 1u);
}

TEST(UsageStore, CycleReadsEachToolOnceAndAttachesWindowsByProvider) {
  StoreHarness h;
  int claudeReads = 0;
  h.sources.claudeCode = [&] {
    ++claudeReads;
    return shareEvents({event("2026-06-10T11:00:00Z", "claude-opus-4-8", 5)});
  };
  h.sources.codex = [] {
    return CodexData{shareEvents({event("2026-06-10T11:10:00Z", "gpt-5-codex", 1, 50, "openai")}),
                     {window("5h", 0.4)}};
  };
  h.sources.gjc = []() -> Result<SharedEvents> {
    return shareEvents({event("2026-06-10T10:00:00Z", "claude-sonnet-5", 2)});
  };
  h.sources.claudeLimits = [&] {
    ++h.claudeLimitCalls;
    return std::vector<LimitWindow>{window("5h", 0.7), window("7d", 0.2)};
  };
  // Two Claude Code connections share one read; gjc gets no Claude windows.
  h.connect({SourceKind::claudeCode, SourceKind::codex, SourceKind::claudeCode, SourceKind::gjc});
  h.start();
  h.drain();
  const auto& list = h.store->connections();
  const auto& snaps = h.store->snapshots();
  // Two Claude Code connections are served by one read and one limits probe.
  EXPECT_EQ(claudeReads, 1);
  EXPECT_EQ(h.claudeLimitCalls, 1);

  const UsageSnapshot& claude = snaps.at(list[0].id);
  // Both Claude Code connections get the same snapshot.
  EXPECT_EQ(claude, snaps.at(list[2].id));
  EXPECT_EQ(claude.provider, "claude");
  EXPECT_EQ(claude.limitWindow("5h")->usedFraction, 0.7);
  EXPECT_EQ(claude.totalCost, 5);

  const UsageSnapshot& codex = snaps.at(list[1].id);
  EXPECT_EQ(codex.provider, "gpt");
  EXPECT_EQ(codex.limitWindow("5h")->usedFraction, 0.4);

  const UsageSnapshot& gjc = snaps.at(list[3].id);
  EXPECT_EQ(gjc.provider, "generic");
  // gjc is "generic" and gets no windows, although its model name begins with claude.
  EXPECT_FALSE(gjc.limits);

  // Combined: every tool once, dominant provider, its windows.
  const UsageSnapshot& all = *h.store->combined();
  // 5 + 1 + 2: the Claude Code events count once, not once per connection.
  EXPECT_EQ(all.totalCost, 8);
  EXPECT_EQ(all.totalMessages, 3);
  EXPECT_EQ(all.provider, "claude");
  EXPECT_TRUE(all.limitWindow("7d"));

  // The payload is keyed by tool; the later connection of a tool wins.
  const WidgetPayload& payload = h.store->lastPayload();
  // Three tools, so three entries; names.at("claudeCode") holds the "#2" connection's name, not
  // that of "#0".
  EXPECT_EQ(payload.sources.size(), 3u);
  EXPECT_EQ(payload.names.at("claudeCode"), list[2].name);
  EXPECT_EQ(SnapshotIO::loadPayload(h.home.path()), payload);
}

TEST(UsageStore, ProbesRunOnlyForConnectionsThatNeedThem) {
  StoreHarness h;
  int grokCalls = 0, cursorCalls = 0;
  h.sources.claudeLimits = [&] {
    ++h.claudeLimitCalls;
    return std::vector<LimitWindow>{};
  };
  h.sources.grokBilling = [&] {
    ++grokCalls;
    return std::optional<GrokBilling>(GrokBilling{150, {}, {}, {}, kNow});
  };
  h.sources.cursorBilling = [&] {
    ++cursorCalls;
    return std::optional<CursorBilling>{};
  };
  h.connect({SourceKind::grok, SourceKind::gemini});
  h.start();
  h.drain();
  // Neither connection needs Claude limits or Cursor billing, so those probes are never called.
  EXPECT_EQ(h.claudeLimitCalls, 0);
  EXPECT_EQ(cursorCalls, 0);
  EXPECT_EQ(grokCalls, 1);
  ASSERT_TRUE(h.store->grokBilling());
  EXPECT_FALSE(h.store->cursorBilling());
  const auto& grok = h.store->snapshots().at(h.store->connections()[0].id);
  // The probe's figure of 150 ends as a used fraction of 1.0.
  EXPECT_EQ(grok.limitWindow("7d")->usedFraction, 1.0);  // clamped
  EXPECT_EQ(grok.limitWindow("7d")->label, "Grok Weekly");
}

TEST(UsageStore, FailingDatabaseReadersAreReportedAndOthersStillCount) {
  StoreHarness h;
  h.sources.gjc = []() -> Result<SharedEvents> {
    return errorOf(StoreError::sqlite("file is not a database"));
  };
  h.sources.grok = []() -> Result<SharedEvents> {
    return errorOf(StoreError::sqlite("no such table"));
  };
  h.sources.gemini = [] {
    return shareEvents({event("2026-06-10T09:00:00Z", "gemini-2.5-pro", 3)});
  };
  h.connect({SourceKind::gjc, SourceKind::gemini, SourceKind::grok});
  h.start();
  h.drain();
  // Failures are prefixed with the tool and joined with " / " in connection order; a failing
  // reader gives an empty snapshot, and the others still count.
  EXPECT_EQ(h.store->lastError(), "gjc: file is not a database / grok: no such table");
  const std::vector<AIConnection> list = h.store->connections();
  EXPECT_EQ(h.store->snapshots().at(list[1].id).totalCost, 3);
  EXPECT_EQ(h.store->snapshots().at(list[2].id).totalMessages, 0);
  EXPECT_EQ(h.store->combined()->totalCost, 3);

  // The problem disappears with the next cycle that runs without it.
  h.store->removeConnection(list[0].id);
  h.store->removeConnection(list[2].id);
  h.drain();
  // Both removals and one drain: the cycle without the failing readers clears lastError.
  EXPECT_FALSE(h.store->lastError()) << *h.store->lastError();
}

// A cycle keeps what it made of a list a reader hands back again (the same
// list, or an equal one); whatever the readers and the clock do, every
// figure stays the one a fresh aggregation of the events gives.
TEST(UsageStore, KeptTalliesGiveTheFiguresOfAFreshAggregation) {
  // A fixed zone makes the day boundaries certain: the 20:00Z event falls on 9 June local time,
  // the 11:30Z one on 10 June, so todayCost at kNow is 5.
  test::ScopedTimeZone zone("Europe/Berlin");
  StoreHarness h;
  SharedEvents claude = shareEvents({event("2026-06-09T20:00:00Z", "claude-opus-4-8", 4),
                                     event("2026-06-10T11:30:00Z", "claude-opus-4-8", 5)});
  SharedEvents codex = shareEvents({event("2026-06-10T10:00:00Z", "gpt-5-codex", 2, 50, "openai")});
  h.sources.claudeCode = [&] { return claude; };
  h.sources.codex = [&] { return CodexData{codex, {window("5h", 0.4)}}; };
  h.connect({SourceKind::claudeCode, SourceKind::codex});
  h.start();
  const std::vector<AIConnection> list = h.store->connections();

  auto expectFresh = [&](const char* step) {
    SCOPED_TRACE(step);
    // Only the Codex window is given, since no Claude limits reader is set; the store must match
    // aggregate() with these same limits.
    AggregationLimits limits;
    limits.gpt = {window("5h", 0.4)};
    EXPECT_EQ(h.store->snapshots().at(list[0].id),
              aggregate(*claude, h.now, limits, ProviderKind::claude));
    EXPECT_EQ(h.store->snapshots().at(list[1].id),
              aggregate(*codex, h.now, limits, ProviderKind::gpt));
    std::vector<UsageEvent> all = *claude;
    all.insert(all.end(), codex->begin(), codex->end());
    EXPECT_EQ(*h.store->combined(), aggregate(all, h.now, limits));
  };
  h.drain();
  expectFresh("first cycle");
  EXPECT_EQ(h.store->snapshots().at(list[0].id).todayCost, 5);

  // The same lists a day later: today, the week and the session move on.
  h.now = kNow + std::chrono::hours(24);
  h.store->refresh();
  h.drain();
  expectFresh("same lists, next day");
  EXPECT_EQ(h.store->snapshots().at(list[0].id).todayCost, 0);
  EXPECT_EQ(h.store->snapshots().at(list[0].id).weekCost, 9);

  // An equal list under a new address, then one tool's list grown.
  claude = shareEvents(std::vector<UsageEvent>(*claude));
  h.store->refresh();
  h.drain();
  expectFresh("an equal list");
  std::vector<UsageEvent> more = *codex;
  more.push_back(event("2026-06-11T11:00:00Z", "gpt-5-codex", 3, 70, "openai"));
  codex = shareEvents(std::move(more));
  h.store->refresh();
  h.drain();
  expectFresh("one list grown");
  EXPECT_EQ(h.store->combined()->todayCost, 3);
  // The added event is at 13:00 local on 11 June, the same day as now, so today is 3; the total is
  // 4 + 5 + 2 + 3 = 14.
  EXPECT_EQ(h.store->combined()->totalCost, 14);
}

TEST(UsageStore, ACycleOutlivingTheStoreDoesNothing) {
  StoreHarness h;
  bool read = false;
  h.sources.claudeCode = [&] {
    read = true;
    return shareEvents({});
  };
  h.connect({SourceKind::claudeCode});
  h.start();
  // The store is destroyed while its first cycle is still queued; running that cycle afterwards
  // reads nothing and writes no file.
  h.store.reset();
  h.drain();
  EXPECT_FALSE(read);
  EXPECT_FALSE(SnapshotIO::load(h.home.path()));
}

}  // namespace
}  // namespace brimvale
