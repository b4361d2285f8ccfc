// brimvale [--home DIR]: the tray application. --home reads the tools' records
// and keeps the settings and exchange files under DIR instead of the real
// home, for trying the application on sample data.

#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "platform/paths.h"
#include "platform/qt/termination_signals.h"
#include "shell/app_delegate.h"
#include "shell/app_icon_glyph.h"
#include "shell/single_instance.h"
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

int main(int argc, char** argv) {
  // Qt takes its own options (-platform, -display, ...) out of argv first.
  QApplication app(argc, argv);
  std::string home;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (arg.starts_with("--home=")) {
      home = arg.substr(7);
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }
  if (home.empty()) home = brimvale::paths::realHome();

  QApplication::setApplicationName(QStringLiteral("Brimvale"));
  QApplication::setDesktopFileName(QStringLiteral("brimvale"));
  // No main window: closing any window must not end the tray application.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(windowIcon());
  brimvale::quitOnTerminationSignals(app);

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
  brimvale::AppDelegate delegate(context, brimvale::AppDelegate::Options{});
  delegate.applicationDidFinishLaunching();
  QObject::connect(&instance, &brimvale::SingleInstance::popoverRequested, &delegate,
                   &brimvale::AppDelegate::showPopoverForAnotherStart);
  return QApplication::exec();
}
