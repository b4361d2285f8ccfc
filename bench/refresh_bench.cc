// Times repeated refresh cycles of one store in one process, as the running
// application does them:
//
//   brimvale-refresh-bench --home DIR [--runs N] [--append-mib M]
//
// Connects Claude Code, Codex and Gemini CLI (written into DIR's settings),
// then runs: the cold cycle (empty caches; the files should be in the page
// cache), N warm cycles with nothing changed, and N cycles each after
// appending M MiB (default 1) of new Claude Code records to the largest log.
// Prints wall and CPU seconds per phase (median for the repeated phases),
// the CPU time of the readers within it, the events, the caches' size and the
// events' own size (sizeof plus heap-held text).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collection/reader_caches.h"
#include "collection/readers/file_cache.h"
#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"

namespace {

using namespace brimvale;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Figures {
  double wall = 0, cpu = 0, readers = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The largest .jsonl below root.
std::string largestLog(const std::string& root) {
  std::string best;
  uintmax_t bestSize = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".jsonl") continue;
    if (e.file_size() > bestSize) {
      bestSize = e.file_size();
      best = e.path().string();
    }
  }
  return best;
}

// About `bytes` of new replies shaped like the tool's: a user line, then a
// reply written as three lines under one new message id.
std::string newRecords(size_t bytes, int& serial) {
  std::string out;
  const std::string filler(1500, 'x');
  while (out.size() < bytes) {
    const std::string id = "msg_bench_" + std::to_string(++serial);
    out += "{\"type\":\"user\",\"timestamp\":\"2026-12-12T10:00:00.000Z\",\"message\":{\"role\":\"user\","
           "\"content\":\"" + filler + "\"}}\n";
    for (int block = 0; block < 3; ++block)
      out += "{\"type\":\"assistant\",\"timestamp\":\"2026-12-12T10:00:01.000Z\",\"message\":{\"id\":\"" +
             id + "\",\"model\":\"claude-sonnet-4-5-20250929\",\"content\":[{\"type\":\"text\",\"text\":\"" +
             filler.substr(0, 400) + "\"}],\"usage\":{\"input_tokens\":12,\"output_tokens\":345,"
             "\"cache_read_input_tokens\":20000,\"cache_creation_input_tokens\":800}}}\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  int runs = 5;
  double appendMiB = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view k = argv[i];
    if (k == "--home") home = argv[i + 1];
    else if (k == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (k == "--append-mib") appendMiB = std::atof(argv[i + 1]);
  }
  if (home.empty()) {
    std::fprintf(stderr, "usage: brimvale-refresh-bench --home DIR [--runs N] [--append-mib M]\n");
    return 2;
  }

  UserDefaults defaults = UserDefaults::forHome(home);
  ConnectionStore connections(defaults);
  std::vector<AIConnection> list;
  for (SourceKind kind : {SourceKind::claudeCode, SourceKind::codex, SourceKind::gemini})
    list.push_back(newConnection(kind));
  connections.save(list);

  // The readers as the application wires them, timed.
  auto caches = std::make_shared<ReaderCaches>();
  double readerSeconds = 0;
  size_t eventBytes = 0, eventCount = 0;
  bool accounting = true;  // the cold cycle only, so it costs no measured time later
  auto account = [&](const std::vector<UsageEvent>& events) {
    eventCount += events.size();
    if (!accounting) return;
    for (const auto& e : events) eventBytes += sizeof e + jsonl::heapBytes(e.model) + jsonl::heapBytes(e.provider);
  };
  const Time fixed = Clock::now();
  UsageSources sources;
  sources.claudeCode = [&] {
    double t = cpuSeconds();
    auto events = loadClaudeProjects(home, caches->claude);
    readerSeconds += cpuSeconds() - t;
    account(*events);
    return events;
  };
  sources.codex = [&] {
    double t = cpuSeconds();
    auto data = loadCodexSessions(home, fixed, caches->codex);
    readerSeconds += cpuSeconds() - t;
    account(*data.events);
    return data;
  };
  sources.gemini = [&] {
    double t = cpuSeconds();
    auto events = loadGeminiSessions(home, caches->gemini);
    readerSeconds += cpuSeconds() - t;
    account(*events);
    return events;
  };

  ManualMainLoop loop;
  ManualExecutor background;
  UsageStore::Dependencies deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.connections = &connections;
  deps.home = home;
  deps.sources = sources;
  deps.clock = [fixed] { return fixed; };
  deps.writeExchangeFiles = false;

  std::unique_ptr<UsageStore> store;
  auto cycle = [&](bool first) {
    readerSeconds = 0;
    eventBytes = eventCount = 0;
    double c0 = cpuSeconds(), w0 = now();
    if (first) store = std::make_unique<UsageStore>(std::move(deps));  // starts one refresh
    else store->refresh();
    loop.runPending();
    while (background.runOne()) loop.runPending();
    return Figures{now() - w0, cpuSeconds() - c0, readerSeconds};
  };
  auto print = [&](const char* phase, const std::vector<Figures>& f) {
    std::vector<double> wall, cpu, readers;
    for (const auto& x : f) {
      wall.push_back(x.wall);
      cpu.push_back(x.cpu);
      readers.push_back(x.readers);
    }
    std::printf("%s wall_s=%.4f cpu_s=%.4f readers_cpu_s=%.4f (median of %zu) events=%zu\n", phase,
                median(wall), median(cpu), median(readers), f.size(), eventCount);
  };

  Figures cold = cycle(true);
  print("cold", {cold});
  const size_t events = eventCount, ownBytes = eventBytes;
  const size_t cacheBytes = caches->memoryBytes();
  accounting = false;

  std::vector<Figures> warm;
  for (int i = 0; i < runs; ++i) warm.push_back(cycle(false));
  print("warm", warm);

  const std::string log = largestLog(home + "/.claude/projects");
  std::vector<Figures> appended;
  int serial = 0;
  for (int i = 0; i < runs && !log.empty(); ++i) {
    std::ofstream(log, std::ios::binary | std::ios::app)
        << newRecords(static_cast<size_t>(appendMiB * 1048576), serial);
    appended.push_back(cycle(false));
  }
  print("append", appended);
  std::printf("append_file=%s append_mib=%.1f\n", log.c_str(), appendMiB);

  std::printf("cache_MiB=%.1f events_own_MiB=%.1f ratio=%.2f (events at cold: %zu)\n",
              cacheBytes / 1048576.0, ownBytes / 1048576.0,
              ownBytes ? double(cacheBytes) / double(ownBytes) : 0.0, events);
  auto ratio = [&](const std::vector<Figures>& f, double Figures::*field) {
    std::vector<double> v;
    for (auto& x : f) v.push_back(x.*field);
    return 100 * median(v) / (cold.*field);
  };
  std::printf("warm/cold wall=%.2f%% cpu=%.2f%%  append/cold wall=%.2f%% cpu=%.2f%%\n",
              ratio(warm, &Figures::wall), ratio(warm, &Figures::cpu),
              ratio(appended, &Figures::wall), ratio(appended, &Figures::cpu));
  return 0;
}
