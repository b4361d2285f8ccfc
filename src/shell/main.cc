// brimvale [--home DIR]: the tray application. --home reads the tools' records
// and keeps the settings and exchange files under DIR instead of the real
// home, for trying the application on sample data (see platform/paths.h for
// how it meets the XDG folders). A --home that is not a folder ends the
// program with status 2.

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/paths.h"
#include "platform/qt/dbus_notifier.h"
#include "platform/qt/qt_startup.h"
#include "platform/qt/display_loss.h"
#include "platform/qt/qt_translations.h"
#include "platform/qt/termination_signals.h"
#include "platform/qt/widget_host_launcher.h"
#include "shell/app_delegate.h"
#include "shell/app_icon_glyph.h"
#include "shell/limit_warnings.h"
#include "shell/single_instance.h"
#include "shell/startup_checks.h"
#include "views/app_context.h"

namespace {

void usage() { std::fprintf(stderr, "usage: brimvale [--home DIR]\n"); }

QIcon windowIcon() {
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  brimvale::AppIconGlyph{256, QColor(0x00, 0xC7, 0xBE)}.paint(p);
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

// Without a tray the application would run with nothing to click: the
// popover is opened at once, as an ordinary window.
void openPopoverWithoutTray(brimvale::AppDelegate& delegate) {
  delegate.popover().setOpensAsWindow(true);
  // Its window is all there is to use, so closing it ends the application.
  QApplication::setQuitOnLastWindowClosed(true);
  delegate.showPopoverForAnotherStart();
}

int main(int argc, char** argv) {
  // A logout may come at any moment from here on.
  brimvale::catchTerminationSignals();
  // Help needs no display.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    }
  }
  if (auto problem = brimvale::missingDisplay(argc, argv)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  std::optional<brimvale::StartupGuard> guard(std::in_place, brimvale::kDisplayNotOpened);
  // Qt takes its own options (-platform, -display, ...) out of argv first.
  QApplication app(argc, argv);
  guard.reset();
  std::optional<std::string> named;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      named = argv[++i];
    } else if (arg.starts_with("--home=")) {
      named = arg.substr(7);
    } else {
      usage();
      return 2;
    }
  }
  if (named) {
    if (auto problem = brimvale::paths::homeProblem(*named)) {
      std::fprintf(stderr, "brimvale: %s\n", problem->c_str());
      return 2;
    }
  }
  const std::string home = named.value_or(brimvale::paths::realHome());
  brimvale::installQtTranslations(app);

  QApplication::setApplicationName(QStringLiteral("Brimvale"));
  QApplication::setDesktopFileName(QStringLiteral("brimvale"));
  // No main window: closing any window must not end the tray application.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(windowIcon());
  brimvale::quitOnTerminationSignals(app);
  brimvale::endCleanlyWhenTheDisplayGoesAway();

  // A second start shows the running instance's popover instead of a second
  // set of tray icons.
  brimvale::SingleInstance instance(home);
  if (instance.askRunningInstance()) return 0;
  if (!instance.listen())
    std::fprintf(stderr, "brimvale: cannot guard against a second start; running anyway\n");

  // The context outlives the delegate: the shell only borrows it.
  brimvale::AppContext::Options options;
  options.home = home;
  brimvale::AppContext context(std::move(options));
  if (const auto& problem = context.defaults().problem())
    std::fprintf(stderr, "brimvale: %s\n", problem->c_str());
  brimvale::AppDelegate delegate(context, brimvale::AppDelegate::Options{});
  // Threshold and reset notifications through the desktop's service.
  brimvale::DBusNotifier notifier;
  brimvale::LimitWarnings warnings(context, notifier);
  delegate.applicationDidFinishLaunching();
  QObject::connect(&instance, &brimvale::SingleInstance::popoverRequested, &delegate,
                   &brimvale::AppDelegate::showPopoverForAnotherStart);
  // "위젯 추가…" opens the gallery of the host for this home.
  delegate.popover().setChoosers({}, {},
                                 [home] { brimvale::startWidgetHost(home, {"--gallery"}); });
  // The placed widgets come back with the application (at login too, as the
  // autostart entry starts the application); without any the host ends at once.
  brimvale::startWidgetHost(home, {QStringLiteral("--restore")});
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::fprintf(stderr, "%s\n", brimvale::kNoTrayMessage);
    openPopoverWithoutTray(delegate);
  }
  return QApplication::exec();
}
