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
#include <map>

#include "model/snapshot_io.h"

namespace brimvale {

namespace {

std::vector<QRect> availableAreas() {
  std::vector<QRect> areas;
  if (QScreen* primary = QGuiApplication::primaryScreen())
    areas.push_back(primary->availableGeometry());
  for (QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) areas.push_back(s->availableGeometry());
  return areas;
}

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
  // A change of resolution or a screen that goes away may leave widgets
  // outside every screen.
  auto watchScreen = [this](QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this, &WidgetHost::arrange,
            Qt::QueuedConnection);
  };
  for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, watchScreen);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WidgetHost::arrange,
          Qt::QueuedConnection);
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &WidgetHost::arrange,
          Qt::QueuedConnection);
}

WidgetHost::~WidgetHost() {
  // Qt closes (and so deletes) the windows itself when the application
  // quits; those are gone from windows_ already.
  const std::vector<DesktopWidget*> left = std::move(windows_);
  windows_.clear();
  for (DesktopWidget* w : left) {
    w->disconnect(this);
    delete w;
  }
  delete gallery_;
}

void WidgetHost::start(const HostOptions& options) {
  std::vector<PlacedWidget> placed = WidgetPlacements::load(home_);
  if (placed.size() > kMaxWidgets) {
    qWarning("brimvale-widgets: %zu widgets are placed; showing the first %zu", placed.size(),
             kMaxWidgets);
    placed.resize(kMaxWidgets);
  }
  // Places kept from an earlier screen or an older version may overlap or
  // lie off screen: they are laid out again.
  WidgetLayout layout(availableAreas());
  bool moved = false;
  for (PlacedWidget& p : placed) {
    const QPoint at = layout.place(QPoint(p.x, p.y), widgetPixelSize(p.family));
    moved = moved || at != QPoint(p.x, p.y);
    p.x = at.x();
    p.y = at.y();
    createWindow(p);
  }
  if (moved) save();
  watchExchangeFolder();
  reloadAll();
  for (DesktopWidget* w : windows_) w->show();
  handle(options);
}

void WidgetHost::handle(const HostOptions& options) {
  for (const WidgetRequest& request : options.adds) addWidget(request);
  if (options.gallery || (options.adds.empty() && windows_.empty() && !options.restore))
    showGallery();
}

bool WidgetHost::addWidget(const WidgetRequest& request) {
  if (windows_.size() >= kMaxWidgets) {
    qWarning("brimvale-widgets: %zu widgets are placed already; no more are added", kMaxWidgets);
    return false;
  }
  const QPoint at = layoutOfOthers(nullptr).placeNew(widgetPixelSize(request.family));
  DesktopWidget* w = createWindow(PlacedWidget{request.kind, request.family, at.x(), at.y(), {}});
  w->setEntry(UsageProvider(request.kind, home_).timeline(clock_()).entries.front());
  w->show();
  save();
  return true;
}

WidgetLayout WidgetHost::layoutOfOthers(const DesktopWidget* except) const {
  WidgetLayout layout(availableAreas());
  for (const DesktopWidget* w : windows_)
    if (w != except) layout.place(w->pos(), w->size());
  return layout;
}

void WidgetHost::familyChosen(DesktopWidget* window, WidgetFamily family) {
  window->setFamily(family);
  // A larger widget grows from its corner over its neighbours: it moves to
  // the nearest place where it fits instead.
  window->move(layoutOfOthers(window).place(window->pos(), window->size()));
  save();
}

void WidgetHost::arrange() {
  WidgetLayout layout(availableAreas());
  bool moved = false;
  for (DesktopWidget* w : windows_) {
    const QPoint at = layout.place(w->pos(), w->size());
    if (at == w->pos()) continue;
    w->move(at);
    moved = true;
  }
  if (moved) save();
}

DesktopWidget* WidgetHost::createWindow(const PlacedWidget& placed) {
  auto* w = new DesktopWidget(placed.kind, placed.family);
  w->move(placed.x, placed.y);
  windows_.push_back(w);
  // Qt deletes a closed window itself (at the latest when the application
  // quits): the host forgets it then, without touching the placements.
  connect(w, &QObject::destroyed, this, [this, w] { std::erase(windows_, w); });
  connect(w, &DesktopWidget::moved, this, &WidgetHost::save);
  connect(w, &DesktopWidget::familyChosen, this,
          [this, w](WidgetFamily family) { familyChosen(w, family); });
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
  // One read of the exchange files per kind, however many widgets show it.
  std::map<std::string, UsageTimeline> timelines;
  for (DesktopWidget* w : windows_) {
    const std::string& kind = w->card()->kind();
    auto it = timelines.find(kind);
    if (it == timelines.end())
      it = timelines.emplace(kind, UsageProvider(kind, home_).timeline(now)).first;
    w->setEntry(it->second.entries.front());
    next = std::min(next, it->second.reloadAfter);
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
