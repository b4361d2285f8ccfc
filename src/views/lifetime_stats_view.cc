/*
 * Builds the statistics window's widgets: totals tiles that shrink their value to fit, model usage
 * bars, and the view that stacks its sections in a vertically scrolling column. rebuild() empties
 * the column and calls the build methods top to bottom. Each reads its figures from data_ through
 * connection() and snapshot(). It runs on construction, on setData and on a palette change. The
 * calendar section is made only once and afterwards only given new data, so its HeatmapView, hover
 * read-out and sideways position survive redraws. An event filter on the calendar's viewport first
 * scrolls it to the newest weeks, then turns wheel events into sideways movement. CalendarFooter
 * paints the calendar's footer outside that scrolling area.
 */
#include "views/lifetime_stats_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "model/formatting.h"
#include "shared_views/heatmap_view.h"
#include "shared_views/look.h"

namespace brimvale {

namespace {

constexpr int kPadding = 18;
constexpr int kSectionGap = 16;
constexpr int kBoxPadding = 12;
constexpr int kTilePadding = 10;
constexpr double kCornerRadius = 10;
const char* const kDash = "—";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The faint rounded background shared by the tiles and the boxes.
void paintCard(QWidget* w) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(look::withAlpha(look::quaternary(w->palette()), 0.5));
  p.drawRoundedRect(QRectF(w->rect()), kCornerRadius, kCornerRadius);
}

// A plain container whose only behaviour is the shared rounded background; the subscription and
// model boxes use it.
class Card : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { paintCard(this); }
};

QLabel* label(const std::string& text, double pixelSize, bool bold, const QColor& color,
              QWidget* parent = nullptr) {
  auto* l = new QLabel(qs(text), parent);
  l->setFont(look::font(pixelSize, bold));
  // Plain text, so connection names and model ids are never read as markup.
  l->setTextFormat(Qt::PlainText);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  return l;
}

std::string decimal(int64_t n) { return std::to_string(n); }

std::string oneDecimal(double x) {
  char buf[32];
  // "%.1f" rounds to one decimal, e.g. 2.398 months becomes "2.4".
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

// The calendar's footer line (legend, or the figures of the day under the
// pointer) kept outside the sideways scrolling area, so it stays in view
// whichever weeks are scrolled to. It is the calendar's own footer, painted
// by a grid without weeks.
class CalendarFooter : public QWidget {
 public:
  CalendarFooter(HeatmapView* calendar, QWidget* parent) : QWidget(parent), calendar_(calendar) {
    setFixedHeight(static_cast<int>(HeatmapGrid::kFooterHeight));
    // Wide enough for the weekday column plus the legend, so the legend is never clipped.
    setMinimumWidth(
        static_cast<int>(std::ceil(HeatmapGrid::kWeekdayLabelWidth + HeatmapGrid::legendWidth())));
    // Repaints whenever the calendar's hovered day changes, so the read-out follows the pointer.
    connect(calendar, &HeatmapView::hoverChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!calendar_) return;
    HeatmapOptions o = calendar_->options();
    // With no weeks and no labels, the grid has no cells to draw, and its paint() yields only the
    // footer line.
    o.weeks = 0;
    o.showMonthLabels = false;
    o.showWeekdayLabels = false;
    // The footer needs no days and no date.
    const HeatmapGrid footerOnly(DayMap{}, o, Time{});
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The grid paints its footer below its own total size and the footer gap. Shifting up by that
    // amount puts the line at this widget's top. The sideways shift lines it up with the calendar
    // cells, which start after the weekday column.
    p.translate(HeatmapGrid::kWeekdayLabelWidth,
                -(HeatmapGrid::totalSize(o).height() + HeatmapGrid::kFooterGap));
    footerOnly.paint(p, palette(), calendar_->hovered());
  }

 private:
  // Guarded pointer: once the calendar is destroyed, paintEvent draws nothing instead of using a
  // dangling pointer.
  QPointer<HeatmapView> calendar_;
};

}  // namespace

// ---------------------------------------------------------------------------

LifetimeStat::LifetimeStat(std::string title, std::string value, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), value_(std::move(value)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kTilePadding, kTilePadding, kTilePadding, kTilePadding);
  layout->setSpacing(3);
  layout->addWidget(label(title_, look::kCaption, false, look::secondary(palette()), this));
  valueLabel_ = label(value_, kValueSize, true, look::primary(palette()), this);
  valueLabel_->setObjectName(QStringLiteral("value"));
  // Only the tile's width counts: the value shrinks to fit it.
  valueLabel_->setMinimumWidth(1);
  valueLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The height is fixed at the full value size, so a shrunken font never changes the tile's height
  // and the rows stay even.
  valueLabel_->setFixedHeight(QFontMetrics(look::font(kValueSize, true)).height());
  layout->addWidget(valueLabel_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int LifetimeStat::valuePixelSize() const { return valueLabel_->font().pixelSize(); }

void LifetimeStat::paintEvent(QPaintEvent*) { paintCard(this); }

void LifetimeStat::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitValue();
}

void LifetimeStat::fitValue() {
  // Fitting example: available 100 and natural width 150 at 20 px give floor(20 × 100 / 150) = 13.
  // That is raised to the 14 px floor (20 × 0.7), and the text still wider than 100 is then
  // elided. A natural width of 120 gives 16 px.
  const double available = width() - 2 * kTilePadding;
  const QString text = qs(value_);
  const double natural = QFontMetricsF(look::font(kValueSize, true)).horizontalAdvance(text);
  double size = kValueSize;
  // natural > 0 keeps an empty value from dividing by zero.
  if (natural > available && natural > 0)
    size = std::max(kValueSize * kMinScale, std::floor(kValueSize * available / natural));
  const QFont font = look::font(size, true);
  valueLabel_->setFont(font);
  // Below 70 % the value is cut rather than wrapped or shrunk further.
  valueLabel_->setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, available));
}

// ---------------------------------------------------------------------------

UsageBar::UsageBar(double share, QWidget* parent) : QWidget(parent), share_(share) {
  setFixedHeight(static_cast<int>(kHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double UsageBar::fillWidth() const {
  const double full = width();
  // The share is clamped to [0, 1], raised to at least 3 pixels, and never wider than the bar. At
  // width 200, a share of 0.004 gives 0.8, raised to 3. A share of 1.5 gives 200. At width 2 the
  // result is 2.
  return std::min(full, std::max(kMinFill, full * std::clamp(share_, 0.0, 1.0)));
}

void UsageBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // A radius of half the height makes both capsule ends fully round.
  const double r = kHeight / 2;
  p.setBrush(look::quaternary(palette()));
  p.drawRoundedRect(QRectF(0, 0, width(), kHeight), r, r);
  p.setBrush(look::accent());
  p.drawRoundedRect(QRectF(0, 0, fillWidth(), kHeight), r, r);
}

// ---------------------------------------------------------------------------

LifetimeStatsView::LifetimeStatsView(std::optional<std::string> connectionID, bool combined,
                                     LifetimeStatsData data, Context context, QWidget* parent)
    : QWidget(parent),
      connectionID_(std::move(connectionID)),
      combined_(combined),
      data_(std::move(data)),
      context_(std::move(context)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The column follows the viewport's width, and with horizontal scrolling off the sections must
  // wrap or elide instead.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll_);
  sections_ = new QVBoxLayout(content);
  sections_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  sections_->setSpacing(kSectionGap);
  scroll_->setWidget(content);
  outer->addWidget(scroll_);
  setMinimumSize(kMinWidth, kMinHeight);
  rebuild();
}

LifetimeStatsView::~LifetimeStatsView() = default;

void LifetimeStatsView::setData(LifetimeStatsData data) {
  data_ = std::move(data);
  rebuild();
}

// An injected clock takes precedence, so tests can pin the current day; without one the system
// clock is read.
Time LifetimeStatsView::now() const { return context_.clock ? context_.clock() : Clock::now(); }

const AIConnection* LifetimeStatsView::connection() const {
  if (combined_) return nullptr;
  // An unset id, or one no longer present, falls through to the first connection; with no
  // connections the result is null.
  if (connectionID_)
    for (const AIConnection& c : data_.connections)
      if (c.id == *connectionID_) return &c;
  return data_.connections.empty() ? nullptr : &data_.connections.front();
}

const UsageSnapshot* LifetimeStatsView::snapshot() const {
  // The combined view uses the store's combined snapshot as given, not a sum of the per-connection
  // ones.
  if (combined_) return data_.combined ? &*data_.combined : nullptr;
  const AIConnection* c = connection();
  if (!c) return nullptr;
  auto it = data_.snapshots.find(c->id);
  // A connection without a snapshot yields null, which the sections show as dashes or "데이터 없음".
  return it == data_.snapshots.end() ? nullptr : &it->second;
}

std::vector<SourceKind> LifetimeStatsView::sources() const {
  std::vector<SourceKind> out;
  if (combined_) {
    for (const AIConnection& c : data_.connections) out.push_back(c.source);
  } else if (const AIConnection* c = connection()) {
    out.push_back(c->source);
  }
  return out;
}

std::vector<Subscription> LifetimeStatsView::subscriptions() const {
  if (combined_) return uniquePlans(data_.connections);
  // The single connection is wrapped in a one-element list so the same plan lookup serves both
  // modes.
  if (const AIConnection* c = connection()) return uniquePlans({*c});
  return {};
}

double LifetimeStatsView::monthlySubscription() const {
  double sum = 0;
  for (const Subscription& s : subscriptions()) sum += s.usd;
  return sum;
}

std::string LifetimeStatsView::titleText() const {
  if (combined_) return "연결한 AI 합산 통계";
  if (const AIConnection* c = connection()) return c->name + " 전체 통계";
  return "전체 통계";
}

std::string LifetimeStatsView::subtitleText() const {
  const UsageSnapshot* s = snapshot();
  const auto range = s ? s->historyRange() : std::nullopt;
  if (!range) return "아직 기록된 사용량이 없어요.";
  return "기록 " + fmtDayKey(range->first) + " – " + fmtDayKey(range->last) + " · " +
         decimal(range->dayCount) + "일 · 사용일 " + decimal(s->activeDayCount()) + "일";
}

std::optional<std::string> LifetimeStatsView::subscriptionNote() const {
  const UsageSnapshot* s = snapshot();
  const auto range = s ? s->historyRange() : std::nullopt;
  const double monthly = monthlySubscription();
  // Written as !(monthly > 0), so a NaN sum is rejected along with zero and negatives.
  if (!range || !(monthly > 0)) return std::nullopt;
  // Example: 73 history days at 20 dollars a month give 73 / 30.44 ≈ 2.398 months, about 47.96
  // dollars, shown as "2.4개월". A 10-day history still counts as one full month.
  const double months = std::max(1.0, static_cast<double>(range->dayCount) / kDaysPerMonth);
  return "같은 기간 구독료 약 " + fmtCost(months * monthly) + " (" + fmtCost(monthly) + "/월 × " +
         oneDecimal(months) + "개월). API 추정 " + fmtCost(s->totalCost) + "와는 별개입니다.";
}

void LifetimeStatsView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The colours of the labels are read from the palette when they are made.
  if (event->type() == QEvent::PaletteChange) rebuild();
}

void LifetimeStatsView::rebuild() {
  // The page's vertical position is read before the sections are torn down and set again at the
  // end.
  const int keep = scroll_->verticalScrollBar()->value();
  // Everything but the calendar section is made again.
  QWidget* calendar = heatmapScroll_ ? heatmapScroll_->parentWidget() : nullptr;
  while (QLayoutItem* item = sections_->takeAt(0)) {
    if (QWidget* w = item->widget(); w && w != calendar) {
      // Out of the tree at once, so nothing finds or paints the old figures;
      // deleted later in case the redraw came from inside one of them.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // Deletes only the layout item. This also removes the trailing stretch, which is added again
    // below.
    delete item;
  }
  sections_->addWidget(buildHeader());
  sections_->addWidget(buildTotals());
  if (QWidget* subs = buildSubscriptions()) sections_->addWidget(subs);
  sections_->addWidget(buildModels());
  sections_->addWidget(buildHeatmap());
  // A window taller than the content leaves the room below, not between.
  sections_->addStretch(1);
  scroll_->verticalScrollBar()->setValue(keep);
}

QWidget* LifetimeStatsView::buildHeader() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("header"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  QLabel* title = label(titleText(), 22, true, look::primary(palette()));
  title->setObjectName(QStringLiteral("title"));
  title->setWordWrap(true);
  QLabel* subtitle = label(subtitleText(), look::kCallout, false, look::secondary(palette()));
  subtitle->setObjectName(QStringLiteral("subtitle"));
  subtitle->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(subtitle);
  return box;
}

QWidget* LifetimeStatsView::buildTotals() {
  const UsageSnapshot* s = snapshot();
  // Without a snapshot, every tile shows the dash instead of a figure.
  auto value = [s](auto figure) { return s ? figure(*s) : std::string(kDash); };
  struct Tile {
    std::string title, value;
  };
  const Tile tiles[] = {
      {"총 토큰", value([](const UsageSnapshot& x) { return fmtTokens(x.totalTokens); })},
      {"API 추정 비용", value([](const UsageSnapshot& x) { return fmtCost(x.totalCost); })},
      {"메시지", value([](const UsageSnapshot& x) { return decimal(x.totalMessages) + "개"; })},
      {"사용일 평균 토큰",
       value([](const UsageSnapshot& x) { return fmtTokens(x.averageDailyTokens()); })},
      {"사용일 평균 비용",
       value([](const UsageSnapshot& x) { return fmtCost(x.averageDailyCost()); })},
      {"오늘", value([](const UsageSnapshot& x) {
         return fmtTokens(x.todayTokens) + " · " + fmtCost(x.todayCost);
       })},
  };

  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("totals"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(label("누적", look::kHeadline, true, look::primary(palette())));
  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  for (int i = 0; i < 6; ++i)
    grid->addWidget(new LifetimeStat(tiles[i].title, tiles[i].value), i / 3, i % 3);
  // Equal stretch keeps the three columns the same width, whatever the length of their values.
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  layout->addLayout(grid);
  QLabel* caption =
      label("API 추정 비용은 공개 단가로 환산한 값이에요. 구독 한도·크레딧과는 단위가 다릅니다.",
            look::kCaption2, false, look::tertiary(palette()));
  caption->setWordWrap(true);
  layout->addWidget(caption);
  return box;
}

QWidget* LifetimeStatsView::buildSubscriptions() {
  const std::vector<Subscription> subs = subscriptions();
  // Null tells rebuild() to leave the section out entirely.
  if (subs.empty()) return nullptr;
  auto* box = new Card;
  box->setObjectName(QStringLiteral("subscriptions"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
  layout->setSpacing(6);
  layout->addWidget(label("구독", look::kHeadline, true, look::primary(palette())));
  auto addLine = [&](const std::string& left, double usd, const QColor& leftColor) {
    auto* row = new QHBoxLayout;
    row->addWidget(label(left, look::kCallout, false, leftColor));
    row->addStretch(1);
    row->addWidget(label(fmtCost(usd) + " /월", look::kCallout, false, look::primary(palette())));
    layout->addLayout(row);
  };
  for (const Subscription& s : subs) addLine(s.label, s.usd, look::primary(palette()));
  // A total line appears only when there are two or more plans to add up.
  if (subs.size() >= 2) addLine("합계", monthlySubscription(), look::secondary(palette()));
  if (auto note = subscriptionNote()) {
    QLabel* l = label(*note, look::kCaption2, false, look::tertiary(palette()));
    l->setObjectName(QStringLiteral("note"));
    l->setWordWrap(true);
    layout->addWidget(l);
  }
  return box;
}

QWidget* LifetimeStatsView::buildModels() {
  auto* box = new Card;
  box->setObjectName(QStringLiteral("models"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
  layout->setSpacing(8);
  layout->addWidget(label("모델별", look::kHeadline, true, look::primary(palette())));
  const UsageSnapshot* s = snapshot();
  if (!s || s->models.empty()) {
    layout->addWidget(label("데이터 없음", look::kCallout, false, look::secondary(palette())));
    return box;
  }
  // Starting at 1 keeps the division below from being by zero when every model has zero or
  // negative tokens. With 500 and 2000 tokens, the shares are 0.25 and 1.
  int64_t largest = 1;
  for (const ModelUsage& m : s->models) largest = std::max(largest, m.tokens);
  for (const ModelUsage& m : s->models) {
    auto* entry = new QVBoxLayout;
    entry->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(label(m.name, look::kCaption, true, look::primary(palette())));
    if (m.guessedPrice) {
      // Only the catch-all price row knew the model: its cost is a guess.
      QLabel* guess = label("기본 단가", look::kCaption2, true, look::orange(palette()));
      guess->setObjectName(QStringLiteral("guessedPrice"));
      guess->setToolTip(QStringLiteral("가격표에 없는 모델이라 기본 단가로 추정한 비용입니다"));
      line->addWidget(guess);
    }
    QLabel* id = label(m.id, look::kCaption2, false, look::tertiary(palette()));
    // A long identifier gives way before the figures do.
    id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(id, 1);
    line->addWidget(label(
        fmtTokens(m.tokens) + " tok · " + fmtCost(m.cost) + " · " + decimal(m.messages) + "회",
        look::kCaption2, false, look::secondary(palette())));
    entry->addLayout(line);
    // A negative token count is treated as 0, so its bar shows only the minimum fill.
    entry->addWidget(new UsageBar(static_cast<double>(std::max<int64_t>(m.tokens, 0)) /
                                  static_cast<double>(largest)));
    layout->addLayout(entry);
  }
  return box;
}

QWidget* LifetimeStatsView::buildHeatmap() {
  const UsageSnapshot* s = snapshot();
  HeatmapOptions options;
  // The number of weeks comes from the snapshot's history up to now; with no snapshot it is 24.
  options.weeks = s ? s->historyWeeks(now()) : 24;
  options.cellSize = kCellSize;
  options.spacing = kSpacing;
  options.unit = UnitKind::tokens;
  options.interactive = true;
  options.showMonthLabels = true;
  options.showWeekdayLabels = true;
  DayMap days = s ? s->dayMap() : DayMap{};

  // Only the first build makes the section; later builds pass new days and options to the same
  // HeatmapView.
  if (!heatmap_) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("calendar"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(
        label("기여 그래프 (전체 기간)", look::kHeadline, true, look::primary(palette())));
    heatmapScroll_ = new QScrollArea(section);
    heatmapScroll_->setFrameShape(QFrame::NoFrame);
    // Not resizable: the heatmap keeps its own size, which may be wider than the viewport, and is
    // moved sideways within it.
    heatmapScroll_->setWidgetResizable(false);
    heatmapScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    heatmapScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    heatmapScroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    heatmapScroll_->viewport()->setAutoFillBackground(false);
    // The filter catches the viewport's first resize and its wheel events; see eventFilter().
    heatmapScroll_->viewport()->installEventFilter(this);
    heatmap_ = new HeatmapView(std::move(days), options);
    heatmap_->setClock([this] { return now(); });
    heatmapScroll_->setWidget(heatmap_);
    heatmap_->setAutoFillBackground(false);
    layout->addWidget(heatmapScroll_);
    layout->addSpacing(static_cast<int>(HeatmapGrid::kFooterGap) - layout->spacing());
    auto* footer = new CalendarFooter(heatmap_, section);
    footer->setObjectName(QStringLiteral("calendarFooter"));
    layout->addWidget(footer);
  } else {
    heatmap_->setData(std::move(days), options);
  }
  // Because the scroller does not size its widget, the heatmap is sized to its own hint after each
  // data change.
  heatmap_->resize(heatmap_->sizeHint());
  // Only the grid scrolls; the calendar's footer line is shown below it.
  heatmapScroll_->setFixedHeight(
      static_cast<int>(std::ceil(HeatmapGrid::totalSize(options).height())));
  // Returns the same section widget on every call, which rebuild() puts back into the column.
  return heatmapScroll_->parentWidget();
}

bool LifetimeStatsView::eventFilter(QObject* watched, QEvent* event) {
  if (heatmapScroll_ && watched == heatmapScroll_->viewport()) {
    QScrollBar* bar = heatmapScroll_->horizontalScrollBar();
    // Runs only on the first resize that arrives; later resizes keep whatever position the user
    // chose.
    if (event->type() == QEvent::Resize && !heatmapScrolledToEnd_) {
      // The newest weeks are at the right: show them first, once the
      // viewport has its width (later the user's position is kept).
      heatmapScrolledToEnd_ = true;
      // Queued, so the jump runs after the scroll area has updated its range for the new width.
      // The guarded pointer skips it if the scroll bar has been destroyed.
      QMetaObject::invokeMethod(
          this,
          [bar = QPointer<QScrollBar>(bar)] {
            if (bar) bar->setValue(bar->maximum());
          },
          Qt::QueuedConnection);
    } else if (event->type() == QEvent::Wheel) {
      // Without scroll bars the calendar moves sideways by a horizontal wheel
      // or a vertical one with Shift; a plain vertical wheel scrolls the page.
      auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint delta = wheel->angleDelta();
      int step = delta.x();
      if (step == 0 && (wheel->modifiers() & Qt::ShiftModifier)) step = delta.y();
      // Returning false lets a plain vertical wheel reach the outer scroll area, which scrolls the
      // page.
      if (step == 0) return false;
      // Half the wheel delta: one standard notch of 120 moves 60 pixels. A positive delta moves
      // towards the older weeks on the left.
      bar->setValue(bar->value() - step / 2);
      // The event is consumed, so the page does not also scroll vertically.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brimvale
