/*
 * Holds one popover's published state and carries out its user's actions against the injected
 * stores. The constructor fills in defaults and reads the login item and account state once.
 * setData replaces the state and checks whether the account just got connected before emitting
 * changed. connection and snapshot resolve the shown connection from the current data, so the
 * pointers they return last only until the next setData. Actions write through defaults, icons,
 * store or account and report write results to WriteProblems when one is given. Edits handed to
 * the store emit nothing here.
 */
#include "views/popover_controller.h"

#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QProcess>

#include "collection/usage_store.h"
#include "limits/account_auth.h"
#include "model/snapshot_io.h"
#include "model/widget_settings_store.h"
#include "platform/user_defaults.h"
#include "views/icon_store.h"

namespace brimvale {

PopoverController::PopoverController(std::optional<std::string> connectionID, PopoverData data,
                                     PopoverContext context, QObject* parent)
    : QObject(parent),
      connectionID_(std::move(connectionID)),
      data_(std::move(data)),
      context_(std::move(context)) {
  // now() calls the clock without checking it, so an empty clock is replaced here.
  if (!context_.clock) context_.clock = &Clock::now;
  if (!context_.home.empty())
    widgetSettings_ = std::make_unique<WidgetSettingsStore>(context_.home);
  if (context_.loginItem.isEnabled) launchAtLogin_ = context_.loginItem.isEnabled();
  if (context_.account) accountConnected_ = context_.account->isConnected();
}

PopoverController::~PopoverController() = default;

void PopoverController::setData(PopoverData data) {
  data_ = std::move(data);
  // Runs before changed so the view already sees a finished login reset when it redraws.
  noticeAccountState();
  emit changed();
}

const AIConnection* PopoverController::connection() const {
  if (data_.connections.empty()) return nullptr;
  if (connectionID_)
    for (const AIConnection& c : data_.connections)
      if (c.id == *connectionID_) return &c;
  // A connectionID that matches none of the connections also falls back to the first.
  return &data_.connections.front();
}

const UsageSnapshot* PopoverController::snapshot() const {
  const AIConnection* c = connection();
  if (!c) return nullptr;
  const auto it = data_.snapshots.find(c->id);
  return it == data_.snapshots.end() ? nullptr : &it->second;
}

UnitKind PopoverController::unit() const {
  if (!context_.defaults) return UnitKind::percent;
  // A missing key reads as "percent", and a stored value that unitKindFromRaw cannot read also
  // gives percent.
  return unitKindFromRaw(context_.defaults->string(kUnitKey, "percent"))
      .value_or(UnitKind::percent);
}

bool PopoverController::autoUpdate() const {
  return context_.defaults && context_.defaults->boolean(kAutoUpdateKey, false);
}

std::string PopoverController::loginAddress() const {
  // The address exists only from beginLogin until that login succeeds or is cancelled.
  if (!context_.account || !login_.started) return {};
  return context_.account->authorizeURL();
}

std::optional<RGBColor> PopoverController::offerColor(SourceKind source) const {
  const auto it = offerColors_.find(source);
  if (it == offerColors_.end()) return std::nullopt;
  return it->second;
}

ProviderKind PopoverController::iconPreviewProvider() const {
  const AIConnection* c = connection();
  if (!c) return ProviderKind::generic;
  const UsageSnapshot* s = snapshot();
  const ProviderKind kind = s ? s->providerKind() : ProviderKind::generic;
  // A snapshot reporting generic, or no snapshot at all, falls back to the provider derived from
  // the connection's source.
  return kind == ProviderKind::generic ? fallbackProviderKind(c->source) : kind;
}

void PopoverController::reportSettingsWrite(bool written) {
  if (!context_.writes || !context_.defaults) return;
  // The reported location is the folder holding the defaults file, not the file itself.
  context_.writes->report(WriteProblems::Kind::settings, written,
                          std::filesystem::path(context_.defaults->path()).parent_path().string());
}

void PopoverController::setUnit(UnitKind unit) {
  if (context_.defaults)
    reportSettingsWrite(context_.defaults->set(kUnitKey, std::string(rawValue(unit))));
  // Emitted even without defaults, though then nothing was stored and unit() still answers
  // percent.
  emit changed();
}

void PopoverController::setLaunchAtLogin(bool wish) {
  // The switch shows what the setter returns, so a refused change shows the old state; without a
  // setter it shows off.
  launchAtLogin_ = context_.loginItem.setEnabled ? context_.loginItem.setEnabled(wish) : false;
  emit changed();
}

void PopoverController::readLaunchAtLogin() {
  // The entry may have changed outside (another program, the file itself).
  if (context_.loginItem.isEnabled) launchAtLogin_ = context_.loginItem.isEnabled();
  emit changed();
}

void PopoverController::setAutoUpdate(bool on) {
  if (context_.defaults) reportSettingsWrite(context_.defaults->set(kAutoUpdateKey, on));
  emit changed();
}

void PopoverController::editConnection(const std::function<void(AIConnection&)>& edit) {
  const AIConnection* shown = connection();
  if (!shown || !context_.store) return;
  // The shown connection lives in data_, so a copy is edited and handed to the store; nothing is
  // emitted here.
  AIConnection copy = *shown;
  edit(copy);
  context_.store->updateConnection(copy);
}

namespace {
// Stores the image in `file` as the photo of `id`; false when it is no
// readable image. A write that fails is reported.
bool storePhoto(const IconStore& icons, UsageStore* store, WriteProblems* writes,
                const std::string& id, const QString& file) {
  QImageReader reader(file);
  // Applies the orientation stored in the file, so a rotated photo is saved upright.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  // An unreadable file returns before any write, so nothing is reported.
  if (image.isNull()) return false;
  const bool saved = icons.save(image, id);
  if (writes) writes->report(WriteProblems::Kind::photo, saved, icons.folder());
  if (!saved) return false;
  // The store is told only when the icon was saved.
  if (store) store->iconChanged();
  return true;
}
}  // namespace

void PopoverController::pickPhoto(QWidget* parent) {
  const AIConnection* c = connection();
  if (!c || !context_.icons) return;
  if (context_.choosePhotoFile) {
    if (std::optional<QString> file = context_.choosePhotoFile(parent)) usePhotoFile(*file);
    return;
  }
  // A window of its own closes the popover (and its controller with it), so
  // the dialog stands alone and stores the photo through the stores, which stay.
  QStringList patterns;
  // The filter lists every format the image reader supports, for example "*.png *.jpg".
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  auto* dialog = new QFileDialog(nullptr, QString(), QDir::homePath(),
                                 QStringLiteral("이미지 (%1)").arg(patterns.join(' ')));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
  // The handler captures the stores and the id by value, not this, so it still works after the
  // controller is gone; this path does not bump photoVersion.
  connect(dialog, &QFileDialog::fileSelected, dialog,
          [icons = context_.icons, store = context_.store, writes = context_.writes,
           id = c->id](const QString& file) { storePhoto(*icons, store, writes, id, file); });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

bool PopoverController::usePhotoFile(const QString& file) {
  const AIConnection* c = connection();
  if (!c || !context_.icons) return false;
  const bool stored = storePhoto(*context_.icons, context_.store, context_.writes, c->id, file);
  // The version rises only when a photo was stored, but changed is emitted either way.
  if (stored) ++photoVersion_;
  emit changed();
  return stored;
}

void PopoverController::removePhoto() {
  const AIConnection* c = connection();
  if (!c || !context_.icons) return;
  context_.icons->remove(c->id);
  ++photoVersion_;
  if (context_.store) context_.store->iconChanged();
  emit changed();
}

void PopoverController::setWidgetConfig(const std::string& kind, const WidgetConfig& config) {
  if (!widgetSettings_) return;
  const bool written = widgetSettings_->set(config, kind);
  if (context_.writes)
    context_.writes->report(WriteProblems::Kind::exchange, written,
                            SnapshotIO::directory(context_.home));
  emit changed();
}

void PopoverController::openWidgetGallery() {
  if (context_.openWidgetGallery) {
    context_.openWidgetGallery();
    return;
  }
  // Looks for brimvale-widgets in the executable's own folder and starts it as a detached process.
  const QString host = QCoreApplication::applicationDirPath() + QStringLiteral("/brimvale-widgets");
  QProcess::startDetached(host, {QStringLiteral("--gallery")});
}

void PopoverController::chooseOfferColor(SourceKind source, RGBColor color) {
  // Only remembered, neither stored nor announced; addConnection reads it.
  offerColors_[source] = color;
}

void PopoverController::addConnection(SourceKind source) {
  // None when the user picked nothing: the store starts it in the provider's
  // brand colour, the one the offer's well shows.
  const std::optional<RGBColor> color = offerColor(source);
  // Forgotten once used, so a later offer of the same tool starts without a choice.
  offerColors_.erase(source);
  if (context_.store) context_.store->addConnection(source, color);
}

void PopoverController::removeConnection(const std::string& id) {
  if (context_.store) context_.store->removeConnection(id);
}

void PopoverController::beginLogin() {
  if (!context_.account) return;
  // Clearing the old error first means a retried login does not show the previous failure.
  login_.error.reset();
  login_.started = true;
  context_.account->beginLogin();
  emit changed();
}

void PopoverController::setLoginCode(std::string code) { login_.code = std::move(code); }

void PopoverController::completeLogin() {
  // While a completion is pending, further calls are ignored, so only one code is sent at a time.
  if (!context_.account || login_.busy) return;
  login_.busy = true;
  login_.error.reset();
  emit changed();
  // The controller answers through the main loop; the popover may be gone by then.
  context_.account->complete(login_.code,
                             [self = QPointer<PopoverController>(this)](Result<> result) {
                               if (!self) return;
                               LoginState& login = self->login_;
                               // A failure keeps started and the code so the user can correct the
                               // code and retry; success ends the login and asks the store for
                               // fresh data.
                               if (!result) {
                                 login.error = result.error().description;
                               } else {
                                 login.code.clear();
                                 login.started = false;
                                 if (self->context_.store) self->context_.store->refresh();
                               }
                               // busy clears on both outcomes, which lets completeLogin run again.
                               login.busy = false;
                               emit self->changed();
                             });
}

void PopoverController::cancelLogin() {
  // Resets started, code, busy and error together.
  login_ = LoginState{};
  emit changed();
}

void PopoverController::disconnectAccount() {
  if (!context_.account) return;
  context_.account->disconnect();
  // Read back rather than set to false, so accountConnected_ matches what the account reports
  // afterwards.
  accountConnected_ = context_.account->isConnected();
  if (context_.store) context_.store->refresh();
  emit changed();
}

void PopoverController::copyLoginAddress() {
  const QString address = QString::fromStdString(loginAddress());
  // With no login under way there is nothing to copy.
  if (address.isEmpty()) return;
  if (context_.copyText) {
    context_.copyText(address);
  } else if (QClipboard* clipboard = QApplication::clipboard()) {
    clipboard->setText(address);
  }
}

void PopoverController::noticeAccountState() {
  if (!context_.account) return;
  const bool connected = context_.account->isConnected();
  // Only a change from disconnected to connected counts: with accountConnected_ false and
  // isConnected now true, the login is cleared and the store refreshed, and the next call with
  // both true does nothing.
  const bool becameConnected = connected && !accountConnected_;
  accountConnected_ = connected;
  if (!becameConnected) return;
  login_.started = false;
  login_.code.clear();
  if (context_.store) context_.store->refresh();
}

}  // namespace brimvale
