#include "platform/qt/widget_host_launcher.h"

#include <cstdio>

#include <QCoreApplication>
#include <QProcess>

namespace brimvale {

bool startWidgetHost(const std::string& home, const QStringList& args) {
  const QString program =
      QCoreApplication::applicationDirPath() + QStringLiteral("/brimvale-widgets");
  // The host reads the same home as this program, whatever the defaults.
  const QStringList all =
      QStringList{QStringLiteral("--home"), QString::fromStdString(home)} + args;
  if (QProcess::startDetached(program, all)) return true;
  std::fprintf(stderr, "brimvale: cannot start %s\n", program.toLocal8Bit().constData());
  return false;
}

}  // namespace brimvale
