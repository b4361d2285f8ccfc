#include "widget/widget_host.h"

#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <chrono>
#include <filesystem>

#include "model/snapshot_io.h"

namespace brimvale {

namespace {

constexpr int kMargin = 24;  // from the screen's edge and between widgets

std::vector<std::string> argsFrom(const QByteArray& line) {
  std::vector<std::string> args;
  const QJsonDocument doc = QJsonDocument::fromJson(line);
  if (!doc.isArray()) return args;
  for (const auto& v : doc.array())
    if (v.isString()) args.push_back(v.toString().toStdString());
  return args;
}

}  // namespace

WidgetHost::WidgetHost(std::string home, std::function<Time()> clock)
    : home_(std::move(home)), clock_(std::move(clock)) {
  changeTimer_.setSingleShot(true);
  changeTimer_.setInterval(kChangeSettleMs);
  connect(&changeTimer_, &QTimer::timeout, this, [this] {
    watchExchangeFolder();
    reloadAll();
  });
  reloadTimer_.setSingleShot(true);
  connect(&reloadTimer_, &QTimer::timeout, this, &WidgetHost::reloadAll);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &WidgetHost::scheduleReload);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &WidgetHost::scheduleReload);
}

WidgetHost::~WidgetHost() {
  for (DesktopWidget* w : windows_) {
    w->disconnect(this);
    delete w;
  }
  delete gallery_;
}

void WidgetHost::start(const HostOptions& options) {
  for (const PlacedWidget& placed : WidgetPlacements::load(home_)) createWindow(placed);
  watchExchangeFolder();
  reloadAll();
  for (DesktopWidget* w : windows_) w->show();
  handle(options);
}

void WidgetHost::handle(const HostOptions& options) {
  for (const WidgetRequest& request : options.adds) addWidget(request);
  if (options.gallery || (options.adds.empty() && windows_.empty())) showGallery();
}

void WidgetHost::addWidget(const WidgetRequest& request) {
  const QPoint at = freeSpot(widgetPixelSize(request.family));
  DesktopWidget* w = createWindow(PlacedWidget{request.kind, request.family, at.x(), at.y(), {}});
  w->setEntry(UsageProvider(request.kind, home_).timeline(clock_()).entries.front());
  w->show();
  save();
}

DesktopWidget* WidgetHost::createWindow(const PlacedWidget& placed) {
  auto* w = new DesktopWidget(placed.kind, placed.family);
  QPoint at(placed.x, placed.y);
  // A place on a screen that is gone, or off every screen, moves to a free one.
  bool onScreen = false;
  for (QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(QRect(at, widgetPixelSize(placed.family))))
      onScreen = true;
  if (!onScreen && !QGuiApplication::screens().isEmpty())
    at = freeSpot(widgetPixelSize(placed.family));
  w->move(at);
  windows_.push_back(w);
  connect(w, &DesktopWidget::moved, this, &WidgetHost::save);
  connect(w, &DesktopWidget::familyChosen, this, [this, w](WidgetFamily family) {
    w->setFamily(family);
    save();
  });
  connect(w, &DesktopWidget::removeRequested, this, [this, w] { removeWindow(w); });
  connect(w, &DesktopWidget::addRequested, this, &WidgetHost::showGallery);
  return w;
}

void WidgetHost::removeWindow(DesktopWidget* window) {
  std::erase(windows_, window);
  window->disconnect(this);
  window->close();  // deletes it
  save();
  quitWhenIdle();
}

void WidgetHost::showGallery() {
  if (!gallery_) {
    gallery_ = new WidgetGallery([this](const std::string& kind) {
      return UsageProvider(kind, home_).snapshot(clock_(), /*previewContext=*/true);
    });
    gallery_->setAttribute(Qt::WA_DeleteOnClose);
    connect(gallery_, &WidgetGallery::addRequested, this, &WidgetHost::addWidget);
    connect(gallery_, &QObject::destroyed, this, &WidgetHost::quitWhenIdle, Qt::QueuedConnection);
  }
  gallery_->show();
  gallery_->raise();
  gallery_->activateWindow();
}

void WidgetHost::reloadAll() {
  const Time now = clock_();
  Time next = now + UsageProvider::kReloadInterval;
  for (DesktopWidget* w : windows_) {
    UsageTimeline timeline = UsageProvider(w->card()->kind(), home_).timeline(now);
    w->setEntry(timeline.entries.front());
    next = std::min(next, timeline.reloadAfter);
  }
  if (gallery_) gallery_->reload();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  reloadTimer_.start(static_cast<int>(std::max<int64_t>(ms, 1000)));
  emit reloaded();
}

void WidgetHost::scheduleReload() { changeTimer_.start(); }

void WidgetHost::watchExchangeFolder() {
  // Atomic writes replace the files, which shows as a change of the folder;
  // the files themselves are watched too for writers that rewrite in place.
  // Until the folder exists its nearest existing parent is watched, so its
  // creation is noticed.
  const QStringList old = watcher_.directories() + watcher_.files();
  if (!old.isEmpty()) watcher_.removePaths(old);
  QString folder = QString::fromStdString(SnapshotIO::directory(home_));
  QStringList paths;
  if (QFileInfo(folder).isDir()) {
    paths << folder;
    for (const char* name : {"widget-data.json", "widget-config.json", "snapshot.json"}) {
      const QString file = folder + QLatin1Char('/') + QLatin1String(name);
      if (QFileInfo::exists(file)) paths << file;
    }
  } else {
    std::filesystem::path dir = folder.toStdString();
    std::error_code ec;
    while (dir.has_parent_path() && dir != dir.parent_path() &&
           !std::filesystem::is_directory(dir, ec))
      dir = dir.parent_path();
    if (std::filesystem::is_directory(dir, ec)) paths << QString::fromStdString(dir.string());
  }
  if (!paths.isEmpty()) watcher_.addPaths(paths);
}

void WidgetHost::save() {
  std::vector<PlacedWidget> placed;
  for (const DesktopWidget* w : windows_) placed.push_back(placementOf(w));
  if (auto saved = WidgetPlacements::save(home_, placed); !saved)
    qWarning("brimvale-widgets: cannot keep the widgets' places: %s",
             saved.error().description.c_str());
}

PlacedWidget WidgetHost::placementOf(const DesktopWidget* w) const {
  const QPoint at = w->pos();
  QScreen* screen = QGuiApplication::screenAt(at + QPoint(w->width() / 2, w->height() / 2));
  return PlacedWidget{w->card()->kind(), w->card()->family(), at.x(), at.y(),
                      screen ? screen->name().toStdString() : std::string()};
}

QPoint WidgetHost::freeSpot(QSize size) const {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  auto taken = [&](const QRect& r) {
    for (const DesktopWidget* w : windows_)
      if (w->frameGeometry()
              .adjusted(-kMargin / 2, -kMargin / 2, kMargin / 2, kMargin / 2)
              .intersects(r))
        return true;
    return false;
  };
  // Row by row from the top-left corner, the first place nothing covers.
  for (int y = area.top() + kMargin; y + size.height() <= area.bottom(); y += kMargin)
    for (int x = area.left() + kMargin; x + size.width() <= area.right(); x += kMargin)
      if (!taken(QRect(QPoint(x, y), size))) return {x, y};
  const int step = static_cast<int>(windows_.size() % 10) * kMargin;
  return area.topLeft() + QPoint(kMargin + step, kMargin + step);
}

void WidgetHost::quitWhenIdle() {
  if (windows_.empty() && !gallery_) QCoreApplication::quit();
}

// One host per user ---------------------------------------------------------

QString WidgetHost::serverName(const std::string& home) {
  // Another home (a trial run with --home) gets a host of its own.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(home), QCryptographicHash::Sha256)
          .toHex()
          .left(12);
  return QStringLiteral("brimvale-widgets-%1").arg(QString::fromLatin1(digest));
}

bool WidgetHost::sendToRunningHost(const std::string& home, const std::vector<std::string>& args) {
  QJsonArray list;
  for (const auto& a : args) list.append(QString::fromStdString(a));
  // The host answers once it has taken the request in.
  return InstanceSocket(serverName(home), "brimvale-widgets")
             .ask(QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n', 5000) ==
         InstanceSocket::Reply::answered;
}

bool WidgetHost::listen() {
  // Fails when another host (started at the same moment) answers on it; a
  // socket file left by a host that crashed is replaced.
  instance_ = new InstanceSocket(serverName(home_), "brimvale-widgets", this);
  return instance_->listen([this](const QByteArray& line) { return readRequest(line); }, 65536);
}

std::optional<QByteArray> WidgetHost::readRequest(const QByteArray& line) {
  ParsedOptions parsed = parseHostOptions(argsFrom(line));
  // A second start cannot render through the host or move it to another
  // home; everything else it asked for is done here.
  if (parsed.options && !parsed.options->render) handle(*parsed.options);
  return QByteArray("ok\n");
}

}  // namespace brimvale
