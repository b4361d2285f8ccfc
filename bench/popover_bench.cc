// brimvale-popover-bench [RUNS]
//
// How long the popover takes to appear and to follow a publication, for a
// heavy connection: two years of days and 30 models. Offscreen; prints the
// median and the minimum of RUNS runs (default 21) of
//  - build + first paint: constructing a PopoverView from the published state,
//    laying it out at its preferred size and painting it into an image;
//  - repaint after a publication: setData with a changed snapshot, layout and
//    painting again;
// in wall time and in CPU time of the thread.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "platform/user_defaults.h"
#include "views/popover_view.h"

using namespace brimvale;
using Steady = std::chrono::steady_clock;

namespace {

PopoverData heavyData(Time now, int generation) {
  UsageSnapshot s;
  s.generatedAt = now;
  s.provider = "anthropic";
  const int64_t today = daysFromCivil(localDate(now));
  for (int i = 729; i >= 0; --i) {
    const CivilDate d = civilFromDays(today - i);
    char key[16];
    std::snprintf(key, sizeof key, "%04d-%02d-%02d", d.year, d.month, d.day);
    const double cost = 1 + (i * 37 % 101) + generation;
    s.days.push_back({key, cost, static_cast<int64_t>(cost * 50000), 10 + i % 50});
    s.totalCost += cost;
    s.totalTokens += static_cast<int64_t>(cost * 50000);
    s.totalMessages += 10 + i % 50;
  }
  for (int m = 0; m < 30; ++m)
    s.models.push_back({"claude-model-" + std::to_string(m) + "-20250929",
                        "Model " + std::to_string(m), 900.0 / (m + 1) + generation,
                        9'000'000 / (m + 1), 300 - m});
  s.todayCost = s.days.back().cost;
  s.todayTokens = s.days.back().tokens;
  s.weekCost = 400;
  s.weekTokens = 20'000'000;
  s.sessionCost = 12;
  s.sessionTokens = 800'000;
  s.sessionMaxCost = 40;
  s.limits = std::vector<LimitWindow>{{"5h", "5h", 0.4, now + std::chrono::hours(2), now},
                                      {"7d", "7d", 0.7, now + std::chrono::hours(50), now}};
  PopoverData data;
  data.connections = {
      AIConnection{"ID", SourceKind::claudeCode, "Claude Code", "D97757", "session", "app"}};
  data.snapshots["ID"] = std::move(s);
  data.lastRefresh = now;
  return data;
}

void paint(PopoverView& view) {
  view.resize(view.sizeHint());
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  view.render(&image);
}

// CPU time of this thread: steadier than wall time on a busy machine.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-32s median %7.2f ms   min %7.2f ms   (%zu runs)\n", what, v[v.size() / 2],
              v.front(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const Time now = Clock::now();
  const PopoverData first = heavyData(now, 0), second = heavyData(now, 1);
  UserDefaults defaults("/nonexistent/brimvale-bench/defaults.json", true);

  // The bench draws the figures only: no store, icons or choosers.
  PopoverView::Context context;
  context.defaults = &defaults;
  context.clock = [now] { return now; };

  std::vector<double> open, repaint, rebuildOnly, openCpu, repaintCpu;
  for (int run = 0; run < runs + 1; ++run) {  // the first run warms caches and fonts
    const double c0 = cpuMs();
    const auto t0 = Steady::now();
    PopoverView view("ID", first, context);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    paint(view);
    const auto t1 = Steady::now();
    const double c1 = cpuMs();
    view.setData(second);
    const auto tData = Steady::now();
    paint(view);
    const auto t2 = Steady::now();
    const double c2 = cpuMs();
    if (run == 0) continue;
    openCpu.push_back(c1 - c0);
    repaintCpu.push_back(c2 - c1);
    rebuildOnly.push_back(ms(tData - t1));
    open.push_back(ms(t1 - t0));
    repaint.push_back(ms(t2 - t1));
  }
  report("build + first paint", open);
  report("repaint after a publication", repaint);
  report("  of which rebuilding the widgets", rebuildOnly);
  report("build + first paint, CPU", openCpu);
  report("repaint after a publication, CPU", repaintCpu);
  return 0;
}
