#pragma once
// The one owner of the usage state: connections, snapshots, billing figures.
// Every operation and every published field belongs to the main loop; the
// refresh cycle runs on the background executor with its own copy of the
// connections and hands its results back through MainLoop::post.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collection/price_file.h"
#include "collection/probe_schedule.h"
#include "collection/readers/codex_sessions.h"
#include "collection/window_pace.h"
#include "collection/window_readings.h"
#include "connections/ai_connection.h"
#include "limits/probe_outcome.h"
#include "model/billing.h"
#include "model/color.h"
#include "model/status_line_limits.h"
#include "model/usage_event.h"
#include "model/usage_snapshot.h"
#include "model/widget_payload.h"
#include "platform/folder_watcher.h"
#include "platform/main_loop.h"
#include "platform/observer_list.h"
#include "platform/result.h"

namespace brimvale {

class ConnectionStore;
class WriteProblems;

// What one cycle calls to read the tools and probe the providers. Each member
// may be empty, which contributes nothing. gjc and grok may fail; their
// failures are shown in lastError. A probe says what became of its requests
// (a source that returns figures only counts as answered when it has some),
// so the store can pace the next ones.
// A reader that finds nothing changed may hand back the list of its previous
// call; the cycle then keeps what it made of that list.
struct UsageSources {
  std::function<SharedEvents()> claudeCode;
  std::function<Result<SharedEvents>()> gjc;
  std::function<CodexData()> codex;
  std::function<SharedEvents()> gemini;
  std::function<SharedEvents()> cursor;
  std::function<Result<SharedEvents>()> grok;
  std::function<ProbeAnswer<std::vector<LimitWindow>>()> claudeLimits;
  std::function<ProbeAnswer<std::optional<GrokBilling>>()> grokBilling;
  std::function<ProbeAnswer<std::optional<CursorBilling>>()> cursorBilling;
  // Claude's windows as Claude Code's status line last saved them; used
  // instead of asking when they are fresh (see kStatusLineFreshFor).
  std::function<std::optional<StatusLineLimits>()> claudeStatusLine;
  // The folders each tool writes its records into; while the store is
  // active, a change below them starts a refresh.
  std::map<SourceKind, std::vector<std::string>> recordFolders;
};

// The folders below home that the tools write their records into.
std::map<SourceKind, std::vector<std::string>> recordFolders(const std::string& home);

struct SourceOptions {
  std::string home;             // the real home the readers and probes look under
  bool offline = false;         // no probe touches the network
  std::function<Time()> clock;  // the cycle's clock; default: system clock
};
// The real readers and probes.
UsageSources defaultSources(const SourceOptions& options);

class UsageStore {
 public:
  enum class Field { connections, snapshots, combined, billing, lastError, lastRefresh };
  using Observer = std::function<void(Field)>;

  struct Dependencies {
    MainLoop* loop = nullptr;
    BackgroundExecutor* background = nullptr;
    ConnectionStore* connections = nullptr;
    std::string home;  // exchange folder lives under it
    UsageSources sources;
    std::function<Time()> clock;     // default: system clock
    bool writeExchangeFiles = true;  // the CLI only reads
    // Told the outcome of every write of the connections (settings) and of
    // the exchange files; none: failures stay unreported.
    WriteProblems* writes = nullptr;
    // While active, watch the connected tools' record folders and refresh
    // soon after they change (the periodic timer stays as the fallback).
    bool watchRecords = false;
    // For the pacing of those refreshes; default: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> steadyClock;
    // The price list each cycle uses, read at the start of the cycle;
    // default: prices.json in the configuration folder under `home`.
    std::function<PriceFileLoad()> prices;
    // Rows of it that are not understood go to standard error once (besides
    // lastError); the CLI, which prints lastError itself, turns this off.
    bool tellPriceProblems = true;
  };

  // How refreshes follow changes of the records: one starts this long after
  // the last change of a burst, and never sooner than kMinGap after the
  // previous cycle started.
  static constexpr std::chrono::milliseconds kQuietTime{1000};
  static constexpr std::chrono::milliseconds kMinGap{2000};
  // Windows Claude Code's status line saved are used for this long, when
  // they are newer than the last answer of the usage endpoint.
  static constexpr std::chrono::minutes kStatusLineFreshFor{5};

  // Loads the connections and starts one refresh.
  explicit UsageStore(Dependencies deps);
  ~UsageStore();
  UsageStore(const UsageStore&) = delete;
  UsageStore& operator=(const UsageStore&) = delete;

  // Published state.
  const std::vector<AIConnection>& connections() const { return connections_; }
  const std::map<std::string, UsageSnapshot>& snapshots() const { return snapshots_; }
  const std::optional<UsageSnapshot>& combined() const { return combined_; }
  const std::optional<GrokBilling>& grokBilling() const { return grokBilling_; }
  const std::optional<CursorBilling>& cursorBilling() const { return cursorBilling_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  const std::optional<Time>& lastRefresh() const { return lastRefresh_; }
  bool refreshInFlight() const { return refreshInFlight_; }
  // The pace of each connection's windows at the last publication, from the
  // windows' readings kept in memory (published with the snapshots).
  const WindowPaces& paces() const { return paces_; }
  // The widget payload of the last publication, as "widget-data.json" holds it.
  const WidgetPayload& lastPayload() const { return lastPayload_; }
  // The providers not being asked at the moment, as of the last
  // publication (in memory only).
  const ProbeWaits& probeWaits() const { return probeWaits_; }

  // Observers are called on the main loop after a published field changed.
  int addObserver(Observer observer);
  void removeObserver(int token);

  // A manual refresh (the start, "새로고침") may ask the providers; the
  // timer's and the records' follow the pace of ProbeSchedule.
  void refresh(RefreshTrigger trigger = RefreshTrigger::manual);
  void setActive(bool active);
  void iconChanged();
  // A colour the user picked; without one the tool's starting colour.
  void addConnection(SourceKind source, std::optional<RGBColor> color = std::nullopt);
  void removeConnection(const std::string& id);
  void updateConnection(const AIConnection& connection);
  // A record folder changed (the watcher reports it on the main loop).
  void recordsChanged();
  // The folders being watched now, empty while inactive.
  std::vector<std::string> watchedFolders() const;

 private:
  struct CyclePlan;
  struct CycleResult;
  struct Tallies;
  CyclePlan planProbes(RefreshTrigger trigger) const;
  static CycleResult runCycle(const UsageSources& sources, const std::vector<AIConnection>& list,
                              const std::function<Time()>& clock,
                              const std::function<PriceFileLoad()>& prices, Tallies& tallies,
                              const CyclePlan& plan);
  void keepProbeResults(const CycleResult& result);
  void publish(CycleResult result);
  void notify(Field field);
  void saveConnections();
  void watchConnectedFolders();
  void scheduleChangeCheck(std::chrono::steady_clock::duration after);
  void changeCheck();

  Dependencies deps_;
  std::vector<AIConnection> connections_;
  std::map<std::string, UsageSnapshot> snapshots_;
  std::optional<UsageSnapshot> combined_;
  std::optional<GrokBilling> grokBilling_;
  std::optional<CursorBilling> cursorBilling_;
  std::optional<std::string> lastError_;
  std::vector<std::string> priceProblems_;  // told on standard error once
  std::optional<Time> lastRefresh_;
  WidgetPayload lastPayload_;
  WindowReadings readings_;
  WindowPaces paces_;

  std::optional<MainLoop::TimerId> timer_;
  bool active_ = false;
  bool refreshInFlight_ = false;
  bool refreshQueued_ = false;
  RefreshTrigger queuedTrigger_ = RefreshTrigger::records;
  // Each provider's pace and last good figures, between cycles.
  ProbedFigures<std::vector<LimitWindow>> claudeProbe_;
  ProbedFigures<std::optional<GrokBilling>> grokProbe_;
  ProbedFigures<std::optional<CursorBilling>> cursorProbe_;
  ProbeWaits probeWaits_;
  std::unique_ptr<FolderWatcher> watcher_;
  std::shared_ptr<std::atomic<bool>> changePosted_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::chrono::steady_clock::time_point> lastChange_;
  std::optional<std::chrono::steady_clock::time_point> lastCycleStart_;
  bool changeCheckArmed_ = false;
  ObserverList<Field> observers_;
  // What the previous cycle made of its events, for the next cycle (cycles
  // never overlap).
  std::shared_ptr<Tallies> tallies_;
  // Lets a cycle that outlives the store drop its result.
  std::shared_ptr<UsageStore*> self_;
};

}  // namespace brimvale
