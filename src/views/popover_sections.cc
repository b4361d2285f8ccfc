/*
 * Builds the popover's sections as widgets that all read from one PopoverController and redraw
 * when their refresh is called. Buttons only forward clicks to the controller's request slots.
 * Each refresh compares what it last built (a banner key, a layout kind, the product names, the
 * row count, whether an error or empty label exists) with the controller's current data. It
 * recreates widgets only when that differs, and otherwise updates texts, bars and visibility in
 * place. Widgets that go away are passed to retire rather than deleted here.
 */
#include "views/popover_sections.h"

#include <algorithm>
#include <filesystem>

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/formatting.h"
#include "shared_views/heatmap_view.h"
#include "shared_views/look.h"
#include "shared_views/qt_color.h"
#include "views/model_row.h"
#include "views/panel_controls.h"
#include "views/popover_controller.h"
#include "views/popover_lines.h"
#include "views/stat_card.h"
#include "views/symbols.h"

namespace brimvale {
namespace {

constexpr int kHeaderPadding = 14;

QString q(const std::string& s) { return QString::fromStdString(s); }

// An auto-raised icon button tinted with the palette's secondary color. NoFocus means clicking it
// never takes keyboard focus.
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

// A flat, borderless, left-aligned caption in the accent color, so it reads as a link rather than
// a button.
QPushButton* linkButton(const std::string& text) {
  auto* button = new QPushButton(q(text));
  button->setFont(look::font(look::kCaption));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, look::accent());
  button->setPalette(palette);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  return button;
}

// The locale's short time format without seconds (some locales keep them).
QString hoursAndMinutesFormat() {
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // Removes the seconds together with a ':' or '.' before them, so "HH:mm:ss" becomes "HH:mm".
  // trimmed drops any space this leaves at either end.
  format.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
  return format.trimmed();
}

QLabel* symbolLabel(Symbol symbol, const QColor& color) {
  auto* icon = new QLabel();
  icon->setPixmap(symbolIcon(symbol, color, 16).pixmap(16, 16));
  icon->setFixedSize(16, 16);
  return icon;
}

// "~/…" for a folder under the home.
std::string shortFolder(const std::string& folder, const std::string& home) {
  // Requires home followed by "/", so "/home/ab" does not shorten "/home/abc/x", while
  // "/home/ab/x" becomes "~/x". An empty home leaves every folder as it is.
  if (!home.empty() && folder.starts_with(home + "/")) return "~" + folder.substr(home.size());
  return folder;
}

}  // namespace

// ---------------------------------------------------------------- header

HeaderBar::HeaderBar(PopoverController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  // The row runs: color dot, stretching title, last-refresh time, then refresh and quit. Once a
  // connection exists, refresh inserts the statistics and settings buttons right after the time
  // label.
  setObjectName("header");
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(kHeaderPadding, 10, kHeaderPadding, 10);
  row_->setSpacing(8);
  dot_ = new Card(0, QColor());
  dot_->setFixedSize(9, 9);
  dot_->setObjectName("colorDot");
  row_->addWidget(dot_, 0, Qt::AlignVCenter);
  title_ = makeElidedLabel("Brimvale", look::kHeadline, true, Tone::primary);
  title_->setObjectName("headerTitle");
  row_->addWidget(title_, 1);
  time_ = makeLabel("", look::kCaption2, false, Tone::secondary);
  time_->setObjectName("lastRefresh");
  row_->addWidget(time_);
  const QPalette& pal = palette();
  QToolButton* refreshButton = symbolButton(Symbol::refresh, "새로고침", pal);
  refreshButton->setObjectName("refreshButton");
  connect(refreshButton, &QToolButton::clicked, &controller_, &PopoverController::requestRefresh);
  QToolButton* quit = symbolButton(Symbol::power, "종료", pal);
  quit->setObjectName("quitButton");
  connect(quit, &QToolButton::clicked, &controller_, &PopoverController::requestQuit);
  // The statistics and settings buttons come with the first connection.
  if (controller_.connection()) refresh(false);
  row_->addWidget(refreshButton);
  row_->addWidget(quit);
}

void HeaderBar::refresh(bool settingsShown) {
  const AIConnection* c = controller_.connection();
  // The dot only shows and takes the connection's color when there is a connection.
  dot_->setVisible(c != nullptr);
  if (c) dot_->setFill(toQColor(c->color()));
  const QString title = q(c ? "Brimvale · " + c->name : "Brimvale");
  // The title is set only when it changes, so an unchanged title does no work.
  if (title_->text() != title) title_->setText(title);

  const auto& last = controller_.data().lastRefresh;
  time_->setVisible(last.has_value());
  if (last) {
    // The time point is cut to whole seconds since the epoch, and only hours and minutes are
    // shown, in the locale's format.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(last->time_since_epoch()).count());
    setLabelText(time_, QLocale().toString(when.time(), hoursAndMinutesFormat()).toStdString());
  } else {
    time_->clear();
  }

  // The statistics and settings buttons are created once, on the first refresh with a connection.
  // After that they are only hidden or shown.
  if (c && !stats_) {
    const QPalette& pal = palette();
    const int at = row_->indexOf(time_) + 1;
    stats_ = symbolButton(Symbol::chart, "전체 통계", pal);
    stats_->setObjectName("statsButton");
    connect(stats_, &QToolButton::clicked, &controller_, &PopoverController::requestLifetimeStats);
    row_->insertWidget(at, stats_);
    gear_ = symbolButton(Symbol::gear, "설정", pal);
    gear_->setObjectName("settingsButton");
    connect(gear_, &QToolButton::clicked, this, &HeaderBar::settingsToggled);
    row_->insertWidget(at + 1, gear_);
    // gearFilled_ starts false to match the plain gear icon just set.
    gearFilled_ = false;
  }
  if (stats_) stats_->setVisible(c != nullptr);
  if (gear_) {
    gear_->setVisible(c != nullptr);
    // The icon is rebuilt only when the settings-shown state flips, not on every refresh.
    if (gearFilled_ != settingsShown) {
      gearFilled_ = settingsShown;
      gear_->setIcon(symbolIcon(settingsShown ? Symbol::gearFill : Symbol::gear,
                                look::secondary(palette()), 16));
    }
  }
}

// ---------------------------------------------------------------- status strip

StatusStrip::StatusStrip(PopoverController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName("statusStrip");
  auto* lines = panel::column(this, 6);
  lines->setContentsMargins(kHeaderPadding, 0, kHeaderPadding, 8);
  // Each line is an orange-tinted card with a warning icon and selectable text. The kept-aside
  // line uses the primary tone and the write failure uses red.
  auto line = [&](Card*& card, QLabel*& text, const char* name, Symbol symbol, Tone tone) {
    card = new Card(8, look::withAlpha(look::orange(palette()), 0.14));
    card->setObjectName(name);
    auto* row = panel::row(8);
    card->setLayout(row);
    row->addWidget(symbolLabel(symbol, look::orange(palette())), 0, Qt::AlignTop);
    text = panel::note("", look::kCaption2, tone);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text, 1);
    lines->addWidget(card);
  };
  line(keptAside_, keptAsideText_, "keptAsideBanner", Symbol::warning, Tone::primary);
  line(failure_, failureText_, "writeFailure", Symbol::warning, Tone::red);
  // Runs at once so that visibility is right from the start; the strip stays hidden until there is
  // something to show.
  refresh();
}

std::string StatusStrip::failureLine(const WriteProblems::Failure& failure,
                                     const std::string& home) {
  const std::string where = shortFolder(failure.folder, home);
  // Each Kind names what could not be saved, followed by the folder shortened against home.
  switch (failure.kind) {
    case WriteProblems::Kind::settings: return "설정을 저장하지 못했습니다: " + where;
    case WriteProblems::Kind::photo: return "사진을 저장하지 못했습니다: " + where;
    case WriteProblems::Kind::exchange: return "위젯 데이터를 저장하지 못했습니다: " + where;
  }
  // Reached only for a value outside the three listed kinds.
  return {};
}

std::string StatusStrip::keptAsideLine(const std::string& keptAside) {
  // Only the file name of the kept-aside path is shown, not its folder.
  return "설정 파일을 읽지 못해 따로 보관했습니다: " +
         std::filesystem::path(keptAside).filename().string() +
         ". 설정은 처음 상태로 시작합니다 — AI를 다시 연결하세요.";
}

void StatusStrip::refresh() {
  const PopoverData& data = controller_.data();
  keptAside_->setVisible(data.settingsKeptAside.has_value());
  setLabelText(keptAsideText_,
               data.settingsKeptAside ? keptAsideLine(*data.settingsKeptAside) : "");
  failure_->setVisible(data.writeFailure.has_value());
  setLabelText(failureText_, data.writeFailure
                                 ? failureLine(*data.writeFailure, controller_.context().home)
                                 : "");
  // The whole strip hides when neither problem is present, so it takes no room.
  setVisible(data.settingsKeptAside || data.writeFailure);
}

// ---------------------------------------------------------------- update banner

namespace {
std::string bannerKey(const Phase& phase, const std::string& version) {
  // The key decides when the banner is rebuilt. Available also includes the current version, so a
  // version change redraws the "현재 v…" line. Failed keys on the message, so a new error rebuilds
  // the banner.
  if (const auto* a = std::get_if<phase::Available>(&phase)) return "a" + a->release.tag + version;
  if (const auto* d = std::get_if<phase::Downloading>(&phase)) return "d" + d->release.tag;
  if (const auto* i = std::get_if<phase::Installing>(&phase)) return "i" + i->release.tag;
  if (const auto* f = std::get_if<phase::Failed>(&phase)) return "f" + f->message;
  return "";  // idle, checking, up to date: no banner
}
}  // namespace

UpdateBanner::UpdateBanner(PopoverController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  slot_ = panel::column(this, 0);
  setVisible(false);  // no banner takes no room
  refresh();
}

void UpdateBanner::refresh() {
  const std::string key =
      bannerKey(controller_.data().updatePhase, controller_.data().currentVersionText);
  // Nothing to do when the key is the same and either a banner exists or the key is empty. A
  // non-empty key with no banner yet falls through and builds one.
  if (key == key_ && (banner_ || key.empty())) return;
  key_ = key;
  // The old banner is retired before the new one is built, so the slot holds at most one.
  retire(banner_);
  banner_ = key.empty() ? nullptr : build();
  if (banner_) slot_->addWidget(banner_);
  setVisible(banner_ != nullptr);
}

// Called only for a non-empty key, so the phase is Available, Downloading, Installing or Failed.
QWidget* UpdateBanner::build() {
  const PopoverData& data = controller_.data();
  const QPalette& pal = palette();
  const QColor accentFill = look::withAlpha(look::accent(), 0.12);
  auto row = [](QWidget* banner) {
    auto* line = new QHBoxLayout(banner);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    return line;
  };
  if (const auto* available = std::get_if<phase::Available>(&data.updatePhase)) {
    auto* banner = new Card(10, accentFill);
    banner->setObjectName("updateBanner");
    QHBoxLayout* line = row(banner);
    line->addWidget(symbolLabel(Symbol::sparkles, look::accent()), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(makeLabel("새 버전 " + available->release.tag + " 사용 가능", look::kCaption,
                               true, Tone::primary));
    texts->addWidget(
        makeLabel("현재 v" + data.currentVersionText, look::kCaption2, false, Tone::secondary));
    line->addLayout(texts, 1);
    QPushButton* update = panel::button("업데이트");
    update->setObjectName("installButton");
    // The release is copied into the click handler, so the button installs the release this banner
    // was built for.
    const Release release = available->release;
    connect(update, &QPushButton::clicked, &controller_,
            [this, release] { controller_.requestInstall(release); });
    line->addWidget(update, 0, Qt::AlignVCenter);
    return banner;
  }
  // Downloading and Installing share one layout, a spinner beside the progress text.
  std::optional<std::string> progressText;
  if (const auto* downloading = std::get_if<phase::Downloading>(&data.updatePhase))
    progressText = downloading->release.tag + " 다운로드 중…";
  if (const auto* installing = std::get_if<phase::Installing>(&data.updatePhase))
    progressText = installing->release.tag + " 설치 중 — 곧 재시작됩니다";
  if (progressText) {
    auto* banner = new Card(10, accentFill);
    banner->setObjectName("updateBanner");
    QHBoxLayout* line = row(banner);
    line->addWidget(new Spinner(), 0, Qt::AlignVCenter);
    line->addWidget(makeLabel(*progressText, look::kCaption, false, Tone::primary, true), 1);
    return banner;
  }
  // Reached only for Failed: the other three kinds that give a non-empty key have already
  // returned.
  const auto& failed = std::get<phase::Failed>(data.updatePhase);
  auto* banner = new Card(10);
  banner->setObjectName("updateBanner");
  QHBoxLayout* line = row(banner);
  line->addWidget(symbolLabel(Symbol::warning, look::orange(pal)), 0, Qt::AlignTop);
  line->addWidget(makeLabel(failed.message, look::kCaption2, false, Tone::secondary, true), 1,
                  Qt::AlignTop);
  QPushButton* retry = panel::button("재시도");
  retry->setObjectName("retryButton");
  connect(retry, &QPushButton::clicked, &controller_, &PopoverController::requestCheck);
  line->addWidget(retry, 0, Qt::AlignTop);
  return banner;
}

// ---------------------------------------------------------------- summary cards

namespace {
// Which layout the second grid row uses. SummaryCards keeps it in layoutKind_ to notice a change
// of source.
enum SecondRow { kUsual = 0, kGrok = 1, kCursor = 2 };

SecondRow secondRowOf(SourceKind source) {
  if (source == SourceKind::grok) return kGrok;
  if (source == SourceKind::cursor) return kCursor;
  return kUsual;
}

// The four cards' figures, in grid order (the Grok row has three cards: the
// product card takes the first place).
std::vector<StatCard> summaryFigures(const PopoverController& controller) {
  // Requires a connection. The snapshot may be null, and then every figure and sub-line is absent.
  const AIConnection& c = *controller.connection();
  const UsageSnapshot* s = controller.snapshot();
  const Time t = controller.now();
  const QColor accent = look::accent();
  const QColor tint = toQColor(c.color());
  const WindowPaces& paces = controller.data().paces;
  // Reads a snapshot member through a pointer to member, or gives nullopt without a snapshot:
  // opt(&UsageSnapshot::totalCost) is the total cost or nothing.
  auto opt = [s](auto member) {
    using V = std::decay_t<decltype(s->*member)>;
    return s ? std::optional<V>(s->*member) : std::nullopt;
  };
  std::vector<StatCard> cards;
  cards.push_back({"전체 사용량", opt(&UsageSnapshot::totalCost), opt(&UsageSnapshot::totalTokens),
                   s ? std::optional(popover::lifetimeLine(*s)) : std::nullopt, std::nullopt,
                   accent});
  cards.push_back({"오늘 사용량", opt(&UsageSnapshot::todayCost), opt(&UsageSnapshot::todayTokens),
                   std::nullopt, std::nullopt, accent});
  // The Grok week and Cursor month cards: the "7d" window's share as the figure.
  auto limitCard = [&](const char* title, bool grok) {
    // These cards carry no cost figure; the value text set below, the "7d" window's used share, is
    // their headline.
    StatCard card{title,        std::nullopt, opt(&UsageSnapshot::weekTokens),
                  std::nullopt, std::nullopt, tint};
    std::optional<LimitWindow> window = s ? s->limitWindow("7d") : std::nullopt;
    // With a window, 0.42 is shown through fmtPercent and also fills the bar. Without one the card
    // shows "—" and no bar share.
    card.valueText = window ? fmtPercent(window->usedFraction) : "—";
    if (window) card.fraction = window->usedFraction;
    if (s) {
      card.sub = grok ? popover::grokWeekLine(*s, t) : popover::cursorMonthLine(*s, t);
      // The local cost note appears only when weekCost is positive. It states that this estimate
      // is separate from the provider's limit.
      if (s->weekCost > 0)
        card.note = "로컬 추정 " + fmtCost(s->weekCost) +
                    (grok ? " · SuperGrok 크레딧과 별개" : " · Cursor 한도와 별개");
    }
    // The pace comes from the controller's paces for this connection's "7d" window.
    card.pace = popover::paceLine(paces, c.id, "7d", t);
    return card;
  };
  StatCard session{"세션 사용량",
                   opt(&UsageSnapshot::sessionCost),
                   opt(&UsageSnapshot::sessionTokens),
                   s ? std::optional(popover::sessionLine(*s, t)) : std::nullopt,
                   s ? s->fraction(MetricKind::session()) : std::nullopt,
                   tint};
  session.pace = popover::paceLine(paces, c.id, "5h", t);
  // Grok gets two cards here, because its product card fills the first place of row two. Cursor
  // gets session plus month, and every other source gets session plus week.
  switch (secondRowOf(c.source)) {
    case kGrok: cards.push_back(limitCard("주간 한도", true)); break;
    case kCursor:
      cards.push_back(session);
      cards.push_back(limitCard("월간 한도", false));
      break;
    case kUsual: {
      cards.push_back(session);
      StatCard week{"주간 사용량",
                    opt(&UsageSnapshot::weekCost),
                    opt(&UsageSnapshot::weekTokens),
                    s ? std::optional(popover::weekLine(*s, c.source, t)) : std::nullopt,
                    s ? popover::weekFraction(*s, c.source) : std::nullopt,
                    tint};
      week.pace = popover::paceLine(paces, c.id, "7d", t);
      cards.push_back(std::move(week));
      break;
    }
  }
  return cards;
}

// Why the provider's limits are not being read at the moment; "" when they are.
std::string waitNoticeOf(const PopoverController& controller) {
  const AIConnection& c = *controller.connection();
  const UsageSnapshot* s = controller.snapshot();
  if (!s) return "";
  // Probe waits are looked up by the connection's source, not by its id.
  return popover::waitNotice(*s, controller.data().probeWaits.forSource(c.source),
                             controller.now());
}
}  // namespace

SummaryCards::SummaryCards(PopoverController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName("summaryCards");
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  // Two equal columns. Row 2 spans both for the wait notice under the cards.
  grid_->setSpacing(8);
  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
  waitNotice_ = makeLabel("", look::kCaption2, false, Tone::secondary, true);
  waitNotice_->setObjectName("limitWaitNotice");
  grid_->addWidget(waitNotice_, 2, 0, 1, 2);
  refresh();
}

void SummaryCards::refresh() {
  const AIConnection* c = controller_.connection();
  // Without a connection there is nothing to show, and the grid keeps what it had.
  if (!c) return;
  const std::string notice = waitNoticeOf(controller_);
  setLabelText(waitNotice_, notice);
  waitNotice_->setVisible(!notice.empty());
  const std::vector<StatCard> figures = summaryFigures(controller_);
  const int kind = secondRowOf(c->source);
  // A different second-row kind means a different card count and placement, so everything is
  // rebuilt. Row 0 is total and today. Row 1 holds the product card and the week limit for Grok,
  // or cards 2 and 3 otherwise.
  if (kind != layoutKind_) {
    // Another tool's layout (the popover of the placeholder follows the
    // first connection): the cards are made again.
    for (StatCardView* card : cards_) retire(card);
    retire(products_);
    cards_.clear();
    products_ = nullptr;
    layoutKind_ = kind;
    for (size_t i = 0; i < figures.size(); ++i) cards_.push_back(new StatCardView(figures[i]));
    grid_->addWidget(cards_[0], 0, 0);
    grid_->addWidget(cards_[1], 0, 1);
    if (kind == kGrok) {
      auto* products = new ProductCard(controller_);
      products_ = products;
      grid_->addWidget(products_, 1, 0);
      grid_->addWidget(cards_[2], 1, 1);
    } else {
      grid_->addWidget(cards_[2], 1, 0);
      grid_->addWidget(cards_[3], 1, 1);
    }
    // The new views were built from the current figures, so nothing more needs updating.
    return;
  }
  // The same kind means the same card count, so figures map by index onto the existing views.
  for (size_t i = 0; i < figures.size(); ++i) cards_[i]->set(figures[i]);
  // products_ is non-null only in the Grok layout, where it was created as a ProductCard.
  if (auto* products = static_cast<ProductCard*>(products_)) products->refresh();
}

// ---------------------------------------------------------------- product card

ProductCard::ProductCard(PopoverController& controller, QWidget* parent)
    : Card(10, parent), controller_(controller) {
  setObjectName("productCard");
  lines_ = panel::column(this, 6);
  lines_->addWidget(makeLabel("제품별 주간 사용", look::kCaption, false, Tone::secondary));
  empty_ = makeLabel("grok CLI 토큰이 없어요 — grok을 한 번 실행하면 갱신돼요.", look::kCaption2,
                     false, Tone::tertiary, true);
  lines_->addWidget(empty_);
  lines_->addStretch(1);
  refresh();
}

void ProductCard::refresh() {
  const auto& billing = controller_.data().grokBilling;
  const std::vector<GrokProductUsage> products =
      billing ? billing->products : std::vector<GrokProductUsage>{};
  std::vector<std::string> names;
  for (const GrokProductUsage& p : products) names.push_back(p.name);
  const QColor tint = toQColor(controller_.connection()->color());
  // Rows are rebuilt only when the list of names changes, order included. Otherwise the existing
  // rows just take the new numbers.
  if (names != names_) {
    for (QWidget* row : rows_) retire(row);
    rows_.clear();
    names_ = names;
    for (size_t i = 0; i < products.size(); ++i) {
      auto* row = new QWidget();
      auto* line = panel::row(6);
      row->setLayout(line);
      const std::string display = popover::productDisplayName(products[i].name);
      QLabel* name = makeLabel(display, look::kCaption2, false, Tone::primary);
      name->setFixedWidth(54);
      // The name is elided to the fixed 54 pixels by hand, and the accessible name keeps the full
      // text.
      name->setText(name->fontMetrics().elidedText(q(display), Qt::ElideRight, 54));
      name->setAccessibleName(q(display));
      line->addWidget(name);
      auto* bar = new CapsuleBar(0, tint);
      bar->setObjectName("productBar");
      line->addWidget(bar, 1, Qt::AlignVCenter);
      QLabel* percent = makeLabel("", look::kCaption2, false, Tone::secondary);
      percent->setObjectName("productPercent");
      percent->setFixedWidth(30);
      percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      line->addWidget(percent);
      // Index 1 + i places the rows after the heading and before the empty note and the stretch,
      // in product order.
      lines_->insertWidget(1 + static_cast<int>(i), row);
      rows_.push_back(row);
    }
  }
  for (size_t i = 0; i < products.size(); ++i) {
    // Each row has one CapsuleBar and one label named productPercent, so both are found by type or
    // name rather than kept in fields.
    rows_[i]->findChild<CapsuleBar*>()->set(popover::productBarFraction(products[i]), tint);
    setLabelText(rows_[i]->findChild<QLabel*>("productPercent"),
                 popover::productPercentText(products[i]));
  }
  empty_->setVisible(products.empty());
}

// ---------------------------------------------------------------- model card

ModelCard::ModelCard(PopoverController& controller, QWidget* parent)
    : Card(12, parent), controller_(controller) {
  setObjectName("modelCard");
  lines_ = panel::column(this, 8);
  lines_->addWidget(makeLabel("모델별 사용량", look::kSubheadline, true, Tone::primary));
  empty_ = makeLabel("데이터 없음", look::kCaption, false, Tone::secondary);
  lines_->addWidget(empty_);
  refresh();
}

void ModelCard::refresh() {
  const UsageSnapshot* s = controller_.snapshot();
  const std::vector<ModelUsage> models = s ? s->models : std::vector<ModelUsage>{};
  const UnitKind unit = controller_.unit();
  // fractions has one entry per model, so fractions[i] exists for every index used below.
  const std::vector<double> fractions = popover::modelBarFractions(models, unit);
  // Rows are kept by position: only their number follows the list.
  while (rows_.size() > models.size()) {
    retire(rows_.back());
    rows_.pop_back();
  }
  for (size_t i = 0; i < models.size(); ++i) {
    ModelRow row{models[i], fractions[i], unit};
    if (i < rows_.size()) {
      rows_[i]->setRow(std::move(row));
    } else {
      rows_.push_back(new ModelRowView(std::move(row)));
      lines_->addWidget(rows_.back());
    }
  }
  // "데이터 없음" is there only while there is nothing else.
  if (models.empty() && !empty_) {
    empty_ = makeLabel("데이터 없음", look::kCaption, false, Tone::secondary);
    lines_->addWidget(empty_);
  } else if (!models.empty() && empty_) {
    // The empty label exists only while the list is empty; it is recreated if the list empties
    // again.
    retire(empty_);
    empty_ = nullptr;
  }
}

// ---------------------------------------------------------------- heatmap card

HeatmapCard::HeatmapCard(PopoverController& controller, QWidget* parent)
    : Card(12, parent), controller_(controller) {
  // The calendar (339 wide at 24 weeks) is wider than the card's inside with
  // 12 pixels of padding on a 384-pixel popover; its sides take 8.
  setContentsMargins(8, 12, 8, 12);
  setObjectName("heatmapCard");
  auto* lines = panel::column(this, 8);
  auto* titleRow = panel::row(6);
  // The 4-pixel side margins plus the card's 8 line the title and link up at 12, like cards with
  // 12 pixels of padding.
  titleRow->setContentsMargins(4, 0, 4, 0);
  titleRow->addWidget(makeLabel("기여 그래프", look::kSubheadline, true, Tone::primary));
  titleRow->addStretch(1);
  basis_ = makeLabel("", look::kCaption2, false, Tone::secondary);
  titleRow->addWidget(basis_);
  lines->addLayout(titleRow);

  heatmap_ = new HeatmapView();
  heatmap_->setObjectName("heatmap");
  heatmap_->setClock(controller_.context().clock);
  lines->addWidget(heatmap_, 0, Qt::AlignLeft);

  QPushButton* open = linkButton("기록된 전체 기간 통계 열기");
  open->setObjectName("openStatsButton");
  connect(open, &QPushButton::clicked, &controller_, &PopoverController::requestLifetimeStats);
  auto* buttonRow = panel::row(0);
  buttonRow->setContentsMargins(4, 0, 4, 0);
  buttonRow->addWidget(open);
  buttonRow->addStretch(1);
  lines->addLayout(buttonRow);
  refresh();
}

void HeatmapCard::refresh() {
  const UsageSnapshot* s = controller_.snapshot();
  const bool tokens = controller_.unit() == UnitKind::tokens;
  setLabelText(basis_, tokens ? "일일 토큰 기준" : "일일 비용 기준");
  HeatmapOptions options;
  // At most 24 weeks, fewer when the history is shorter, and 24 when there is no snapshot.
  options.weeks = s ? std::min(s->historyWeeks(controller_.now()), 24) : 24;
  options.cellSize = 10.5;
  options.spacing = 3;
  options.unit = tokens ? UnitKind::tokens : UnitKind::cost;
  // With no snapshot the heatmap gets an empty day map and draws no usage.
  heatmap_->setData(s ? s->dayMap() : DayMap{}, options);
}

// ---------------------------------------------------------------- footer

FooterSection::FooterSection(PopoverController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName("footer");
  lines_ = panel::column(this, 4);
  lines_->addWidget(makeLabel(
      "위젯: 설정의 '위젯 설정'에서 '위젯 추가…'를 누르면 데스크탑에 Brimvale 위젯이 놓입니다.",
      look::kCaption2, false, Tone::secondary, true));
  refresh();
}

void FooterSection::refresh() {
  const auto& error = controller_.data().lastError;
  // The error label is created on the first error and inserted at index 0, above the widget hint.
  // It is retired when the error clears.
  if (error && !error_) {
    error_ = makeLabel("", look::kCaption2, false, Tone::red, true);
    error_->setObjectName("lastError");
    lines_->insertWidget(0, error_);
  } else if (!error && error_) {
    retire(error_);
    error_ = nullptr;
  }
  // Runs on every refresh, so a changed message replaces the old text in the same label.
  if (error_) setLabelText(error_, *error);
}

}  // namespace brimvale
