// brimvale-widget-host-bench [COUNT] [RUNS]
//
// How long the desktop-widget host takes to start with COUNT widgets placed
// (default 2000, the case of a damaged or runaway placements file): reading
// the placements, laying them out, creating and showing the windows and
// reading the exchange files once. Offscreen; prints the median and the
// minimum of RUNS runs (default 7) and how many windows were shown (the host
// keeps at most WidgetHost::kMaxWidgets).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QApplication>

#include "widget/widget_host.h"
#include "widget/widget_placements.h"

using namespace brimvale;
using Steady = std::chrono::steady_clock;

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  char folder[] = "/tmp/brimvale-hostbench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string home = folder;
  std::vector<PlacedWidget> placed;
  const char* kinds[] = {"summary", "session", "models", "contribution"};
  const WidgetFamily families[] = {WidgetFamily::small, WidgetFamily::small, WidgetFamily::small,
                                   WidgetFamily::medium};
  for (int i = 0; i < count; ++i)
    placed.push_back({kinds[i % 4], families[i % 4], 24 + (i % 7) * 40, 24 + (i % 5) * 40, {}});

  std::vector<double> ms;
  size_t shown = 0;
  for (int r = 0; r < runs; ++r) {
    if (!WidgetPlacements::save(home, placed)) return 1;
    const auto start = Steady::now();
    {
      WidgetHost host(home);
      host.start(HostOptions{});
      QApplication::processEvents();
      shown = host.windows().size();
      ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    QApplication::processEvents();
  }
  std::sort(ms.begin(), ms.end());
  std::printf("widgets placed: %d, shown: %zu, start median %.1f ms, min %.1f ms (%d runs)\n",
              count, shown, ms[ms.size() / 2], ms.front(), runs);
  std::filesystem::remove_all(home);
  return 0;
}
