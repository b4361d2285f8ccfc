#include "views/popover_view.h"

#include <algorithm>

#include <QColorDialog>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QApplication>
#include <QProcess>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "collection/usage_store.h"
#include "limits/account_auth.h"
#include "model/formatting.h"
#include "model/widget_settings_store.h"
#include "platform/user_defaults.h"
#include "shared_views/bare_layout.h"
#include "shared_views/heatmap_view.h"
#include "shared_views/look.h"
#include "shared_views/qt_color.h"
#include "views/account_panel.h"
#include "views/connect_panel.h"
#include "views/icon_store.h"
#include "views/model_row.h"
#include "views/popover_lines.h"
#include "views/popover_widgets.h"
#include "views/settings_panel.h"
#include "views/stat_card.h"
#include "views/widget_panel.h"
#include "views/symbols.h"

namespace brimvale {
namespace {

constexpr int kPadding = 14;

QString q(const std::string& s) { return QString::fromStdString(s); }

QToolButton* symbolButton(Symbol symbol, const char* tooltip, const QPalette& palette) {
  auto* button = new QToolButton();
  button->setAutoRaise(true);
  button->setIcon(symbolIcon(symbol, look::secondary(palette), 16));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(QString::fromUtf8(tooltip));
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* textButton(const std::string& text, bool borderless) {
  auto* button = new QPushButton(q(text));
  button->setFont(look::font(look::kCaption));
  button->setFlat(borderless);
  button->setCursor(Qt::PointingHandCursor);
  if (borderless) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, look::accent());
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  }
  return button;
}

// The locale's short time format without seconds (some locales keep them).
QString hoursAndMinutesFormat() {
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
  return format.trimmed();
}

}  // namespace

PopoverView::PopoverView(std::optional<std::string> connectionID, PopoverData data,
                         Context context, QWidget* parent)
    : QWidget(parent),
      connectionID_(std::move(connectionID)),
      data_(std::move(data)),
      context_(std::move(context)) {
  if (!context_.clock) context_.clock = &Clock::now;
  if (!context_.home.empty())
    widgetSettings_ = std::make_unique<WidgetSettingsStore>(context_.home);
  if (context_.loginItem.isEnabled) launchAtLogin_ = context_.loginItem.isEnabled();
  if (context_.account) accountConnected_ = context_.account->isConnected();
  setFixedWidth(kWidth);
  setAutoFillBackground(true);

  auto* outer = bareColumn(this, 0);
  auto* headerHolder = new QWidget();
  headerSlot_ = bareColumn(headerHolder, 0);
  outer->addWidget(headerHolder);
  auto* divider = new QFrame();
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  divider->setObjectName("divider");
  outer->addWidget(divider);

  scroll_ = new QScrollArea();
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An overlay indicator instead of a bar that takes width from the cards.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_, 1);

  overlayBar_ = new QScrollBar(Qt::Vertical, this);
  overlayBar_->setFixedWidth(8);
  overlayBar_->hide();
  QScrollBar* inner = scroll_->verticalScrollBar();
  connect(inner, &QScrollBar::rangeChanged, this, [this](int min, int max) {
    overlayBar_->setRange(min, max);
    overlayBar_->setPageStep(scroll_->viewport()->height());
    overlayBar_->setVisible(max > min);
    placeScrollBar();
  });
  connect(inner, &QScrollBar::valueChanged, overlayBar_, &QScrollBar::setValue);
  connect(overlayBar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);

  rebuild();
}

PopoverView::~PopoverView() = default;

Time PopoverView::now() const { return context_.clock(); }

const AIConnection* PopoverView::connection() const {
  if (data_.connections.empty()) return nullptr;
  if (connectionID_)
    for (const AIConnection& c : data_.connections)
      if (c.id == *connectionID_) return &c;
  return &data_.connections.front();
}

const UsageSnapshot* PopoverView::snapshot() const {
  const AIConnection* c = connection();
  if (!c) return nullptr;
  const auto it = data_.snapshots.find(c->id);
  return it == data_.snapshots.end() ? nullptr : &it->second;
}

UnitKind PopoverView::unit() const {
  if (!context_.defaults) return UnitKind::percent;
  return unitKindFromRaw(context_.defaults->string(kUnitKey, "percent")).value_or(UnitKind::percent);
}

void PopoverView::setUnit(UnitKind unit) {
  if (context_.defaults) context_.defaults->set(kUnitKey, std::string(rawValue(unit)));
  rebuild();
}

void PopoverView::setShowSettings(bool shown) {
  if (shown == showSettings_) return;
  showSettings_ = shown;
  // The entry may have changed outside (another program, the file itself).
  if (shown && context_.loginItem.isEnabled) launchAtLogin_ = context_.loginItem.isEnabled();
  rebuild();
  emit showSettingsChanged(shown);
}

void PopoverView::setData(PopoverData data) {
  data_ = std::move(data);
  noticeAccountState();
  rebuild();
}

void PopoverView::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        rebuildPending_ = false;
        rebuild();
      },
      Qt::QueuedConnection);
}

void PopoverView::noticeAccountState() {
  if (!context_.account) return;
  const bool connected = context_.account->isConnected();
  const bool becameConnected = connected && !accountConnected_;
  accountConnected_ = connected;
  // Only the account section shows the login, and it is shown with the settings.
  if (!becameConnected || !showSettings_ || !connection()) return;
  login_.started = false;
  login_.code.clear();
  if (context_.store) context_.store->refresh();
}

void PopoverView::setLaunchAtLogin(bool wish) {
  if (!context_.loginItem.setEnabled) {
    launchAtLogin_ = false;
  } else {
    launchAtLogin_ = context_.loginItem.setEnabled(wish);
  }
  scheduleRebuild();
}

bool PopoverView::autoUpdate() const {
  return context_.defaults && context_.defaults->boolean(kAutoUpdateKey, false);
}

void PopoverView::setAutoUpdate(bool on) {
  if (context_.defaults) context_.defaults->set(kAutoUpdateKey, on);
  scheduleRebuild();
}

void PopoverView::editConnection(const std::function<void(AIConnection&)>& edit) {
  const AIConnection* shown = connection();
  if (!shown || !context_.store) return;
  AIConnection copy = *shown;
  edit(copy);
  context_.store->updateConnection(copy);
}

ProviderKind PopoverView::iconPreviewProvider() const {
  const AIConnection* c = connection();
  if (!c) return ProviderKind::generic;
  const UsageSnapshot* s = snapshot();
  const ProviderKind kind = s ? s->providerKind() : ProviderKind::generic;
  return kind == ProviderKind::generic ? fallbackProviderKind(c->source) : kind;
}

namespace {
// Stores the image in `file` as the photo of `id`; false when it is no
// readable image.
bool storePhoto(const IconStore& icons, UsageStore* store, const std::string& id,
                const QString& file) {
  QImageReader reader(file);
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) return false;
  icons.save(image, id);
  if (store) store->iconChanged();
  return true;
}
}  // namespace

void PopoverView::pickPhoto() {
  const AIConnection* c = connection();
  if (!c || !context_.icons) return;
  if (context_.choosePhotoFile) {
    if (std::optional<QString> file = context_.choosePhotoFile(this)) usePhotoFile(*file);
    return;
  }
  // A window of its own closes the popover (and this view with it), so the
  // dialog stands alone and stores the photo through the stores, which stay.
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    patterns << QStringLiteral("*.") + QString::fromLatin1(format);
  auto* dialog = new QFileDialog(nullptr, QString(), QDir::homePath(),
                                 QStringLiteral("이미지 (%1)").arg(patterns.join(' ')));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
  connect(dialog, &QFileDialog::fileSelected, dialog,
          [icons = context_.icons, store = context_.store, id = c->id](const QString& file) {
            storePhoto(*icons, store, id, file);
          });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

bool PopoverView::usePhotoFile(const QString& file) {
  const AIConnection* c = connection();
  if (!c || !context_.icons) return false;
  if (!storePhoto(*context_.icons, context_.store, c->id, file)) return false;
  ++photoVersion_;
  scheduleRebuild();
  return true;
}

void PopoverView::removePhoto() {
  const AIConnection* c = connection();
  if (!c || !context_.icons) return;
  context_.icons->remove(c->id);
  ++photoVersion_;
  if (context_.store) context_.store->iconChanged();
  scheduleRebuild();
}

void PopoverView::setWidgetConfig(const std::string& kind, const WidgetConfig& config) {
  if (!widgetSettings_) return;
  widgetSettings_->set(config, kind);
  scheduleRebuild();
}

void PopoverView::openWidgetGallery() {
  if (context_.openWidgetGallery) {
    context_.openWidgetGallery();
    return;
  }
  const QString host = QCoreApplication::applicationDirPath() + QStringLiteral("/brimvale-widgets");
  QProcess::startDetached(host, {QStringLiteral("--gallery")});
}

void PopoverView::addConnection(SourceKind source, RGBColor color) {
  if (context_.store) context_.store->addConnection(source, color);
}

void PopoverView::removeConnection(const std::string& id) {
  if (context_.store) context_.store->removeConnection(id);
}

void PopoverView::beginLogin() {
  if (!context_.account) return;
  login_.error.reset();
  context_.account->beginLogin();
  login_.started = true;
  scheduleRebuild();
}

void PopoverView::completeLogin() {
  if (!context_.account || login_.busy) return;
  login_.busy = true;
  login_.error.reset();
  scheduleRebuild();
  // The controller answers through the main loop; the popover may be gone by then.
  context_.account->complete(
      login_.code, [self = QPointer<PopoverView>(this)](Result<> result) {
        if (!self) return;
        LoginState& login = self->login_;
        if (!result) {
          login.error = result.error().description;
        } else {
          login.code.clear();
          login.started = false;
          if (self->context_.store) self->context_.store->refresh();
        }
        login.busy = false;
        self->scheduleRebuild();
      });
}

void PopoverView::disconnectAccount() {
  if (!context_.account) return;
  context_.account->disconnect();
  accountConnected_ = context_.account->isConnected();
  if (context_.store) context_.store->refresh();
  scheduleRebuild();
}

void PopoverView::rebuild() {
  const int scrollValue = scroll_->verticalScrollBar()->value();
  // The calendar outlives its card so that the hover state survives.
  std::optional<HeatmapHover> hover;
  if (heatmap_) {
    hover = heatmap_->hovered();
    heatmap_->setParent(nullptr);
  }
  delete header_;
  header_ = buildHeader();
  headerSlot_->addWidget(header_);

  auto* content = new QWidget();
  auto* sections = bareColumn(content, kPadding);
  sections->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  auto add = [sections](QWidget* section) {
    if (section) sections->addWidget(section);
  };
  add(buildUpdateBanner());
  if (connection()) {
    add(buildSummaryCards());
    add(buildModelCard());
    add(buildHeatmapCard());
    if (showSettings_)
      for (QWidget* panel : buildSettingsPanels()) add(panel);
    add(buildAccountSection());
    add(buildConnectSection());
  } else {
    add(buildIntroduction());
    add(buildConnectSection());
  }
  add(buildFooter());
  sections->addStretch(1);

  // A field being typed in keeps the keyboard across the redraw.
  QString focusName;
  int cursor = -1;
  if (QWidget* focused = QApplication::focusWidget(); focused && content_ &&
                                                      content_->isAncestorOf(focused)) {
    focusName = focused->objectName();
    if (auto* edit = qobject_cast<QLineEdit*>(focused)) cursor = edit->cursorPosition();
  }
  QWidget* old = scroll_->takeWidget();
  scroll_->setWidget(content);
  content_ = content;
  delete old;
  if (!focusName.isEmpty())
    if (auto* again = content->findChild<QWidget*>(focusName)) {
      again->setFocus();
      if (auto* edit = qobject_cast<QLineEdit*>(again); edit && cursor >= 0)
        edit->setCursorPosition(cursor);
    }
  if (heatmap_ && !heatmap_->parent()) delete heatmap_;
  if (heatmap_) heatmap_->restoreHover(hover);
  scroll_->verticalScrollBar()->setValue(scrollValue);
  updateGeometry();
  emit preferredSizeChanged();
}

QWidget* PopoverView::buildHeader() {
  auto* header = new QWidget();
  header->setObjectName("header");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(kPadding, 10, kPadding, 10);
  row->setSpacing(8);
  const QPalette& pal = palette();
  const AIConnection* c = connection();
  if (c) {
    auto* dot = new Card(0, toQColor(c->color()));
    dot->setFixedSize(9, 9);
    dot->setObjectName("colorDot");
    row->addWidget(dot, 0, Qt::AlignVCenter);
  }
  QLabel* title = makeElidedLabel(c ? "Brimvale · " + c->name : "Brimvale", look::kHeadline, true,
                                  Tone::primary);
  title->setObjectName("headerTitle");
  row->addWidget(title, 1);
  if (data_.lastRefresh) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(data_.lastRefresh->time_since_epoch()).count());
    QLabel* time = makeLabel(QLocale().toString(when.time(), hoursAndMinutesFormat()).toStdString(),
                             look::kCaption2, false, Tone::secondary);
    time->setObjectName("lastRefresh");
    row->addWidget(time);
  }
  if (c) {
    QToolButton* stats = symbolButton(Symbol::chart, "전체 통계", pal);
    stats->setObjectName("statsButton");
    connect(stats, &QToolButton::clicked, this,
            [this] { emit openLifetimeStats({connectionID_, false}); });
    row->addWidget(stats);
    QToolButton* gear =
        symbolButton(showSettings_ ? Symbol::gearFill : Symbol::gear, "설정", pal);
    gear->setObjectName("settingsButton");
    connect(gear, &QToolButton::clicked, this, [this] { setShowSettings(!showSettings_); });
    row->addWidget(gear);
  }
  QToolButton* refresh = symbolButton(Symbol::refresh, "새로고침", pal);
  refresh->setObjectName("refreshButton");
  connect(refresh, &QToolButton::clicked, this, &PopoverView::refreshRequested);
  row->addWidget(refresh);
  QToolButton* quit = symbolButton(Symbol::power, "종료", pal);
  quit->setObjectName("quitButton");
  connect(quit, &QToolButton::clicked, this, &PopoverView::quitRequested);
  row->addWidget(quit);
  return header;
}

QWidget* PopoverView::buildUpdateBanner() {
  const QPalette& pal = palette();
  const QColor accentFill = look::withAlpha(look::accent(), 0.12);
  if (const auto* available = std::get_if<phase::Available>(&data_.updatePhase)) {
    auto* banner = new Card(10, accentFill);
    banner->setObjectName("updateBanner");
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel();
    icon->setPixmap(symbolIcon(Symbol::sparkles, look::accent(), 16).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(makeLabel("새 버전 " + available->release.tag + " 사용 가능", look::kCaption,
                               true, Tone::primary));
    texts->addWidget(makeLabel("현재 v" + data_.currentVersionText, look::kCaption2, false,
                               Tone::secondary));
    row->addLayout(texts, 1);
    QPushButton* update = textButton("업데이트", false);
    update->setObjectName("installButton");
    const Release release = available->release;
    connect(update, &QPushButton::clicked, this, [this, release] { emit installRequested(release); });
    row->addWidget(update, 0, Qt::AlignVCenter);
    return banner;
  }
  std::optional<std::string> progressText;
  if (const auto* downloading = std::get_if<phase::Downloading>(&data_.updatePhase))
    progressText = downloading->release.tag + " 다운로드 중…";
  if (const auto* installing = std::get_if<phase::Installing>(&data_.updatePhase))
    progressText = installing->release.tag + " 설치 중 — 곧 재시작됩니다";
  if (progressText) {
    auto* banner = new Card(10, accentFill);
    banner->setObjectName("updateBanner");
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Spinner(), 0, Qt::AlignVCenter);
    row->addWidget(makeLabel(*progressText, look::kCaption, false, Tone::primary, true), 1);
    return banner;
  }
  if (const auto* failed = std::get_if<phase::Failed>(&data_.updatePhase)) {
    auto* banner = new Card(10);
    banner->setObjectName("updateBanner");
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel();
    icon->setPixmap(symbolIcon(Symbol::warning, look::orange(pal), 16).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(makeLabel(failed->message, look::kCaption2, false, Tone::secondary, true), 1,
                   Qt::AlignTop);
    QPushButton* retry = textButton("재시도", false);
    retry->setObjectName("retryButton");
    connect(retry, &QPushButton::clicked, this, &PopoverView::checkRequested);
    row->addWidget(retry, 0, Qt::AlignTop);
    return banner;
  }
  return nullptr;  // idle, checking, up to date
}

QWidget* PopoverView::buildSummaryCards() {
  const AIConnection& c = *connection();
  const UsageSnapshot* s = snapshot();
  const Time t = now();
  const QColor accent = look::accent();
  const QColor tint = toQColor(c.color());
  auto opt = [s](auto member) {
    using V = std::decay_t<decltype(s->*member)>;
    return s ? std::optional<V>(s->*member) : std::nullopt;
  };

  StatCard total{"전체 사용량", opt(&UsageSnapshot::totalCost), opt(&UsageSnapshot::totalTokens),
                 s ? std::optional(popover::lifetimeLine(*s)) : std::nullopt, std::nullopt,
                 accent};
  StatCard today{"오늘 사용량", opt(&UsageSnapshot::todayCost), opt(&UsageSnapshot::todayTokens),
                 std::nullopt, std::nullopt, accent};
  StatCard session{"세션 사용량", opt(&UsageSnapshot::sessionCost),
                   opt(&UsageSnapshot::sessionTokens),
                   s ? std::optional(popover::sessionLine(*s, t)) : std::nullopt,
                   s ? s->fraction(MetricKind::session()) : std::nullopt, tint};
  StatCard week{"주간 사용량", opt(&UsageSnapshot::weekCost), opt(&UsageSnapshot::weekTokens),
                s ? std::optional(popover::weekLine(*s, c.source, t)) : std::nullopt,
                s ? popover::weekFraction(*s, c.source) : std::nullopt, tint};

  session.pace = popover::paceLine(data_.paces, c.id, "5h", t);
  week.pace = popover::paceLine(data_.paces, c.id, "7d", t);

  // The Grok week and Cursor month cards: the "7d" window's share as the figure.
  auto limitCard = [&](const char* title, bool grok) {
    StatCard card{title, std::nullopt, opt(&UsageSnapshot::weekTokens), std::nullopt,
                  std::nullopt, tint};
    std::optional<LimitWindow> window = s ? s->limitWindow("7d") : std::nullopt;
    card.valueText = window ? fmtPercent(window->usedFraction) : "—";
    if (window) card.fraction = window->usedFraction;
    if (s) {
      card.sub = grok ? popover::grokWeekLine(*s, t) : popover::cursorMonthLine(*s, t);
      if (s->weekCost > 0)
        card.note = "로컬 추정 " + fmtCost(s->weekCost) +
                    (grok ? " · SuperGrok 크레딧과 별개" : " · Cursor 한도와 별개");
    }
    card.pace = popover::paceLine(data_.paces, c.id, "7d", t);
    return card;
  };

  auto* cards = new QWidget();
  cards->setObjectName("summaryCards");
  auto* grid = new QGridLayout(cards);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(8);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->addWidget(total.build(), 0, 0);
  grid->addWidget(today.build(), 0, 1);
  switch (c.source) {
    case SourceKind::grok:
      grid->addWidget(buildProductCard(), 1, 0);
      grid->addWidget(limitCard("주간 한도", true).build(), 1, 1);
      break;
    case SourceKind::cursor:
      grid->addWidget(session.build(), 1, 0);
      grid->addWidget(limitCard("월간 한도", false).build(), 1, 1);
      break;
    default:
      grid->addWidget(session.build(), 1, 0);
      grid->addWidget(week.build(), 1, 1);
      break;
  }
  if (const std::string notice =
          s ? popover::waitNotice(*s, data_.probeWaits.forSource(c.source), t) : "";
      !notice.empty()) {
    QLabel* line = makeLabel(notice, look::kCaption2, false, Tone::secondary, true);
    line->setObjectName("limitWaitNotice");
    grid->addWidget(line, 2, 0, 1, 2);
  }
  return cards;
}

QWidget* PopoverView::buildProductCard() {
  const QColor tint = toQColor(connection()->color());
  auto* card = new Card(10);
  card->setObjectName("productCard");
  auto* lines = bareColumn(card, 6);
  lines->addWidget(makeLabel("제품별 주간 사용", look::kCaption, false, Tone::secondary));
  if (data_.grokBilling && !data_.grokBilling->products.empty()) {
    for (const GrokProductUsage& product : data_.grokBilling->products) {
      auto* line = new QHBoxLayout();
      line->setSpacing(6);
      const std::string display = popover::productDisplayName(product.name);
      QLabel* name = makeLabel(display, look::kCaption2, false, Tone::primary);
      name->setFixedWidth(54);
      name->setText(name->fontMetrics().elidedText(q(display), Qt::ElideRight, 54));
      name->setAccessibleName(q(display));
      line->addWidget(name);
      auto* bar = new CapsuleBar(popover::productBarFraction(product), tint);
      bar->setObjectName("productBar");
      line->addWidget(bar, 1, Qt::AlignVCenter);
      QLabel* percent = makeLabel(popover::productPercentText(product), look::kCaption2, false,
                                  Tone::secondary);
      percent->setFixedWidth(30);
      percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      line->addWidget(percent);
      lines->addLayout(line);
    }
  } else {
    lines->addWidget(makeLabel("grok CLI 토큰이 없어요 — grok을 한 번 실행하면 갱신돼요.",
                               look::kCaption2, false, Tone::tertiary, true));
  }
  lines->addStretch(1);
  return card;
}

QWidget* PopoverView::buildModelCard() {
  const UsageSnapshot* s = snapshot();
  auto* card = new Card(12);
  card->setObjectName("modelCard");
  auto* lines = bareColumn(card, 8);
  lines->addWidget(makeLabel("모델별 사용량", look::kSubheadline, true, Tone::primary));
  if (s && !s->models.empty()) {
    const UnitKind u = unit();
    const std::vector<double> fractions = popover::modelBarFractions(s->models, u);
    for (size_t i = 0; i < s->models.size(); ++i)
      lines->addWidget(ModelRow{s->models[i], fractions[i], u}.build());
  } else {
    lines->addWidget(makeLabel("데이터 없음", look::kCaption, false, Tone::secondary));
  }
  return card;
}

QWidget* PopoverView::buildHeatmapCard() {
  const UsageSnapshot* s = snapshot();
  const bool tokens = unit() == UnitKind::tokens;
  // The calendar (339 wide at 24 weeks) is wider than the card's inside with
  // 12 pixels of padding on a 384-pixel popover; its sides take 8.
  auto* card = new Card(12);
  card->setContentsMargins(8, 12, 8, 12);
  card->setObjectName("heatmapCard");
  auto* lines = bareColumn(card, 8);

  auto* titleRow = new QHBoxLayout();
  titleRow->setContentsMargins(4, 0, 4, 0);
  titleRow->addWidget(makeLabel("기여 그래프", look::kSubheadline, true, Tone::primary));
  titleRow->addStretch(1);
  titleRow->addWidget(makeLabel(tokens ? "일일 토큰 기준" : "일일 비용 기준", look::kCaption2, false,
                                Tone::secondary));
  lines->addLayout(titleRow);

  HeatmapOptions options;
  options.weeks = s ? std::min(s->historyWeeks(now()), 24) : 24;
  options.cellSize = 10.5;
  options.spacing = 3;
  options.unit = tokens ? UnitKind::tokens : UnitKind::cost;
  DayMap days = s ? s->dayMap() : DayMap{};
  if (!heatmap_) {
    heatmap_ = new HeatmapView(std::move(days), options);
    heatmap_->setClock(context_.clock);
  } else {
    heatmap_->setData(std::move(days), options);
  }
  heatmap_->setObjectName("heatmap");
  lines->addWidget(heatmap_, 0, Qt::AlignLeft);

  QPushButton* open = textButton("기록된 전체 기간 통계 열기", true);
  open->setObjectName("openStatsButton");
  connect(open, &QPushButton::clicked, this,
          [this] { emit openLifetimeStats({connectionID_, false}); });
  auto* buttonRow = new QHBoxLayout();
  buttonRow->setContentsMargins(4, 0, 4, 0);
  buttonRow->addWidget(open);
  buttonRow->addStretch(1);
  lines->addLayout(buttonRow);
  return card;
}

std::vector<QWidget*> PopoverView::buildSettingsPanels() {
  return {new SettingsPanel(*this), new WidgetPanel(*this)};
}

QWidget* PopoverView::buildAccountSection() {
  // Only with the settings, and only where there is an account controller.
  if (!showSettings_ || !context_.account) return nullptr;
  return new AccountPanel(*this, *context_.account);
}

QWidget* PopoverView::buildConnectSection() {
  // With a connection it follows the settings; without, it is the popover.
  if (connection() && !showSettings_) return nullptr;
  return new ConnectPanel(*this);
}

QWidget* PopoverView::buildIntroduction() {
  auto* intro = new QWidget();
  intro->setObjectName("introduction");
  auto* lines = bareColumn(intro, 4);
  lines->addWidget(makeLabel("내 AI가 노동착취를 얼마나 당했는지 확인할 수 있는 앱",
                             look::kCallout, false, Tone::primary, true));
  lines->addWidget(makeLabel(
      "아래에서 사용량을 집계할 AI를 연결하세요. 연결한 AI마다 트레이에 아이콘이 하나씩 생깁니다.",
      look::kCaption, false, Tone::secondary, true));
  return intro;
}

QWidget* PopoverView::buildFooter() {
  auto* footer = new QWidget();
  footer->setObjectName("footer");
  auto* lines = bareColumn(footer, 4);
  if (data_.lastError) {
    QLabel* error = makeLabel(*data_.lastError, look::kCaption2, false, Tone::red, true);
    error->setObjectName("lastError");
    lines->addWidget(error);
  }
  lines->addWidget(makeLabel(
      "위젯: 설정의 '위젯 설정'에서 '위젯 추가…'를 누르면 데스크탑에 Brimvale 위젯이 놓입니다.",
      look::kCaption2, false, Tone::secondary, true));
  return footer;
}

int PopoverView::contentHeight() const {
  if (!content_) return 0;
  QLayout* layout = content_->layout();
  if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(kWidth);
  return content_->sizeHint().height();
}

QSize PopoverView::sizeHint() const {
  const int headerHeight = header_ ? header_->sizeHint().height() : 0;
  return {kWidth, std::min(kMaxHeight, headerHeight + 1 + contentHeight())};
}

void PopoverView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours are taken from the palette when the sections are built.
  if (event->type() == QEvent::PaletteChange && content_) rebuild();
}

void PopoverView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeScrollBar();
}

void PopoverView::placeScrollBar() {
  if (!overlayBar_ || !scroll_) return;
  const QRect area = scroll_->geometry();
  overlayBar_->setGeometry(area.right() - overlayBar_->width() - 2, area.top() + 2,
                           overlayBar_->width(), std::max(0, area.height() - 4));
  overlayBar_->setPageStep(scroll_->viewport()->height());
  overlayBar_->raise();
}

}  // namespace brimvale
