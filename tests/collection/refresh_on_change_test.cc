// A change of the records starts a refresh soon after a burst of changes
// ends, no more often than the minimum gap, and only while the store is
// active; the folder watcher reports changes below its folders, also in
// folders made after the watch began.

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "platform/folder_watcher.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;

struct WatchHarness {
  test::TempDir home;
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore connectionStore{defaults};
  ManualMainLoop loop;
  ManualExecutor background;
  std::chrono::steady_clock::time_point now{};  // the store's steady clock
  int claudeReads = 0;
  int codexReads = 0;
  std::unique_ptr<UsageStore> store;

  void start(std::vector<SourceKind> kinds) {
    std::vector<AIConnection> list;
    for (SourceKind k : kinds) list.push_back(newConnection(k));
    connectionStore.save(list);
    std::filesystem::create_directories(home / ".claude/projects");
    std::filesystem::create_directories(home / ".codex/sessions");
    UsageStore::Dependencies deps;
    deps.loop = &loop;
    deps.background = &background;
    deps.connections = &connectionStore;
    deps.home = home.path();
    deps.sources.claudeCode = [this] {
      ++claudeReads;
      return shareEvents({});
    };
    deps.sources.codex = [this] {
      ++codexReads;
      return CodexData{};
    };
    deps.sources.recordFolders = recordFolders(home.path());
    deps.writeExchangeFiles = false;
    deps.watchRecords = true;
    deps.steadyClock = [this] { return now; };
    store = std::make_unique<UsageStore>(std::move(deps));
    drain();
  }
  void drain() {
    loop.runPending();
    while (background.runOne()) loop.runPending();
  }
  // Moves both clocks forward in small steps, running due timers and cycles.
  void advance(std::chrono::milliseconds by) {
    for (auto left = by; left > 0ms; left -= 50ms) {
      const auto step = std::min(left, std::chrono::milliseconds(50));
      now += step;
      loop.advance(step);
      drain();
    }
  }
};

TEST(RefreshOnChange, ABurstOfChangesRefreshesOnceAfterItEndsAndKeepsTheGap) {
  WatchHarness h;
  h.start({SourceKind::claudeCode});
  h.store->setActive(true);
  h.drain();
  const int base = h.claudeReads;

  // A burst: changes 400 ms apart; the refresh follows 1 s after the last.
  for (int i = 0; i < 4; ++i) {
    h.store->recordsChanged();
    h.advance(400ms);
  }
  EXPECT_EQ(h.claudeReads, base);
  h.advance(550ms);  // 950 ms after the last change
  EXPECT_EQ(h.claudeReads, base);
  h.advance(100ms);
  EXPECT_EQ(h.claudeReads, base + 1);

  // A change right after that cycle started waits for the 2 s gap.
  h.store->recordsChanged();
  h.advance(1500ms);
  EXPECT_EQ(h.claudeReads, base + 1);
  h.advance(500ms);
  EXPECT_EQ(h.claudeReads, base + 2);

  // Nothing changed: nothing more until the periodic timer.
  h.advance(10s);
  EXPECT_EQ(h.claudeReads, base + 2);
  h.advance(50s);
  EXPECT_EQ(h.claudeReads, base + 3);
}

TEST(RefreshOnChange, OnlyTheConnectedToolsFoldersAreWatchedAndOnlyWhileActive) {
  WatchHarness h;
  h.start({SourceKind::codex});
  EXPECT_TRUE(h.store->watchedFolders().empty());
  h.store->setActive(true);
  h.drain();
  EXPECT_EQ(h.store->watchedFolders(), std::vector<std::string>{h.home / ".codex/sessions"});

  h.store->addConnection(SourceKind::claudeCode, RGBColor{});
  h.drain();
  EXPECT_EQ(h.store->watchedFolders(),
            (std::vector<std::string>{h.home / ".claude/projects", h.home / ".codex/sessions"}));

  h.store->setActive(false);
  EXPECT_TRUE(h.store->watchedFolders().empty());
  const int reads = h.codexReads;
  h.store->recordsChanged();
  h.advance(5s);
  EXPECT_EQ(h.codexReads, reads);
}

// Waits (bounded) for the watcher's callback.
struct Signal {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  void fire() {
    std::lock_guard guard(lock);
    ++count;
    changed.notify_all();
  }
  bool waitBeyond(int seen) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, [&] { return count > seen; });
  }
  int current() {
    std::lock_guard guard(lock);
    return count;
  }
};

TEST(FolderWatcher, ReportsChangesAtAnyDepthAlsoInFoldersMadeLater) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "root/old");
  Signal signal;
  FolderWatcher watcher([&] { signal.fire(); });
  EXPECT_FALSE(watcher.watch({dir / "root", dir / "missing"}));  // one root is not there
  EXPECT_EQ(watcher.watchCount(), 2u);
  EXPECT_TRUE(watcher.watch({dir / "root"}));

  int seen = signal.current();
  std::ofstream(dir / "root/old/a.jsonl") << "x\n";
  ASSERT_TRUE(signal.waitBeyond(seen));

  // A new folder joins the watch, with a file written into it right away.
  seen = signal.current();
  std::filesystem::create_directories(dir / "root/new/deeper");
  ASSERT_TRUE(signal.waitBeyond(seen));
  // root, old, new, deeper (each joins when its creation is seen)
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (watcher.watchCount() < 4 && std::chrono::steady_clock::now() < limit)
    std::this_thread::yield();
  EXPECT_EQ(watcher.watchCount(), 4u);
  seen = signal.current();
  std::ofstream(dir / "root/new/deeper/b.jsonl", std::ios::app) << "y\n";
  ASSERT_TRUE(signal.waitBeyond(seen));

  // A removed folder leaves the watch.
  seen = signal.current();
  std::filesystem::remove_all(dir / "root/new");
  ASSERT_TRUE(signal.waitBeyond(seen));
  const auto limit2 = std::chrono::steady_clock::now() + 10s;
  while (watcher.watchCount() > 2 && std::chrono::steady_clock::now() < limit2)
    std::this_thread::yield();
  EXPECT_EQ(watcher.watchCount(), 2u);
}

}  // namespace
}  // namespace brimvale
