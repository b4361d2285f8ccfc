// brimvale-widgets: the desktop-widget host. Shows the placed widgets as
// desktop windows, or with --render draws one widget into a PNG and exits.
// See widget/host_options.h for the command line.

#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/qt/qt_startup.h"
#include "platform/qt/display_loss.h"
#include "platform/qt/qt_translations.h"
#include "platform/qt/termination_signals.h"
#include "widget/host_options.h"
#include "widget/usage_provider.h"
#include "widget/widget_card.h"
#include "widget/widget_host.h"

namespace {

int render(const brimvale::HostOptions& options) {
  const auto& r = *options.render;
  const brimvale::UsageEntry entry =
      brimvale::UsageProvider(r.widget.kind, options.home).currentEntry(brimvale::Clock::now());
  const QImage image = brimvale::renderWidget(r.widget.kind, r.widget.family, entry, r.dpr, r.dark);
  if (image.isNull() || !image.save(QString::fromStdString(r.out), "PNG")) {
    std::fprintf(stderr, "brimvale-widgets: cannot write %s\n", r.out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

constexpr const char* kNoDisplay =
    "brimvale-widgets: no display to show the widgets on; --render draws one into a PNG without it";
// A Wayland client cannot place its windows or keep them below others.
constexpr const char* kWaylandLimits =
    "brimvale-widgets: on Wayland the compositor places the widgets and they stay among the other "
    "windows instead of below them";
constexpr const char* kDisplayNotOpened =
    "brimvale-widgets: the display could not be opened; --render draws a widget into a PNG without it";

int main(int argc, char** argv) {
  // A logout may come at any moment from here on.
  brimvale::catchTerminationSignals();
  // Help needs no display, and drawing into a file neither.
  bool rendering = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(brimvale::hostUsage().c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--render") == 0 || std::strncmp(argv[i], "--render=", 9) == 0)
      rendering = true;
  }
  if (rendering) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  } else if (brimvale::displayMissing(argc, argv)) {
    std::fprintf(stderr, "%s\n", kNoDisplay);
    return 1;
  }

  // Qt takes its own options (-platform, -display, ...) out of argv first.
  std::optional<brimvale::StartupGuard> guard(std::in_place, kDisplayNotOpened);
  QApplication app(argc, argv);
  guard.reset();
  std::vector<std::string> args(argv + 1, argv + argc);
  brimvale::ParsedOptions parsed = brimvale::parseHostOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "brimvale-widgets: %s\n%s", parsed.error.c_str(),
                 brimvale::hostUsage().c_str());
    return 2;
  }
  brimvale::HostOptions options = *parsed.options;
  if (options.help) {
    std::fputs(brimvale::hostUsage().c_str(), stdout);
    return 0;
  }
  if (options.home.empty()) {
    options.home = brimvale::paths::realHome();
  } else if (auto problem = brimvale::paths::homeProblem(options.home)) {
    std::fprintf(stderr, "brimvale-widgets: %s\n", problem->c_str());
    return 2;
  }
  if (options.render) return render(options);
  brimvale::installQtTranslations(app);

  QApplication::setApplicationName(QStringLiteral("Brimvale"));
  QApplication::setDesktopFileName(QStringLiteral("brimvale-widgets"));
  // Removing the last widget ends the host (the host decides, see
  // WidgetHost::quitWhenIdle); closing a dialog alone does not.
  QApplication::setQuitOnLastWindowClosed(false);

  // One host per user: a later start hands its arguments to the running one.
  if (brimvale::WidgetHost::sendToRunningHost(options.home, args)) return 0;

  brimvale::WidgetHost host(options.home);
  if (!host.listen()) {
    // Another host started at the same moment and won the name.
    if (brimvale::WidgetHost::sendToRunningHost(options.home, args)) return 0;
    std::fprintf(stderr, "brimvale-widgets: cannot answer later starts; running alone\n");
  }
  brimvale::quitOnTerminationSignals(app);
  brimvale::endCleanlyWhenTheDisplayGoesAway();
  if (QGuiApplication::platformName() == QLatin1String("wayland"))
    std::fprintf(stderr, "%s\n", kWaylandLimits);
  host.start(options);
  // A restore without placed widgets has nothing to show.
  if (host.windows().empty() && !host.gallery()) return 0;
  return app.exec();
}
