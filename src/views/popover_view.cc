/*
 * The popover's widget: it owns a PopoverController, forwards the controller's request signals
 * outward, and runs refresh() on every change the controller reports. It stacks a header, a status
 * strip, a one-pixel divider and a QStackedWidget. The stack holds a figures page and, only while
 * settings are shown, a settings page made fresh on each opening and retired on closing. The
 * figures page keeps the update banner and footer for good, and between them holds either the
 * summary, model and heatmap cards (with a connection) or an introduction and connect panel
 * (without). Each refresh updates the sections that exist and then emits preferredSizeChanged so
 * the window re-reads sizeHint().
 */
#include "views/popover_view.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "shared_views/bare_layout.h"
#include "shared_views/look.h"
#include "views/account_panel.h"
#include "views/connect_panel.h"
#include "views/panel_controls.h"
#include "views/popover_page.h"
#include "views/popover_sections.h"
#include "views/settings_panel.h"
#include "views/widget_panel.h"

namespace brimvale {
namespace {

// Shown in place of the figure cards while there is no connection; refresh() hides it when a
// damaged settings file was kept aside.
QWidget* makeIntroduction() {
  auto* intro = new QWidget();
  intro->setObjectName("introduction");
  auto* lines = bareColumn(intro, 4);
  lines->addWidget(makeLabel("내 AI가 노동착취를 얼마나 당했는지 확인할 수 있는 앱", look::kCallout,
                             false, Tone::primary, true));
  lines->addWidget(makeLabel(
      "아래에서 사용량을 집계할 AI를 연결하세요. 연결한 AI마다 트레이에 아이콘이 하나씩 생깁니다.",
      look::kCaption, false, Tone::secondary, true));
  return intro;
}

// Its fixed height of 1 is the "+ 1" that sizeHint() adds after the header.
QFrame* makeDivider() {
  auto* divider = new QFrame();
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  divider->setObjectName("divider");
  return divider;
}

}  // namespace

PopoverView::PopoverView(std::optional<std::string> connectionID, PopoverData data, Context context,
                         QWidget* parent)
    : QWidget(parent),
      controller_(std::make_unique<PopoverController>(std::move(connectionID), std::move(data),
                                                      std::move(context))) {
  setFixedWidth(kWidth);
  setAutoFillBackground(true);
  PopoverController* c = controller_.get();
  connect(c, &PopoverController::openLifetimeStats, this, &PopoverView::openLifetimeStats);
  connect(c, &PopoverController::refreshRequested, this, &PopoverView::refreshRequested);
  connect(c, &PopoverController::quitRequested, this, &PopoverView::quitRequested);
  connect(c, &PopoverController::installRequested, this, &PopoverView::installRequested);
  connect(c, &PopoverController::checkRequested, this, &PopoverView::checkRequested);
  // Every later update of the sections goes through this one connection.
  connect(c, &PopoverController::changed, this, &PopoverView::refresh);

  auto* outer = bareColumn(this, 0);
  // Made inside their parents: a section that shows or hides itself must
  // never be a window of its own.
  header_ = new HeaderBar(*c, this);
  // The toggle only asks; setShowSettings refuses to open the settings without a connection.
  connect(header_, &HeaderBar::settingsToggled, this, [this] { setShowSettings(!showSettings_); });
  outer->addWidget(header_);
  status_ = new StatusStrip(*c, this);
  outer->addWidget(status_);
  outer->addWidget(makeDivider());
  pages_ = new QStackedWidget();
  outer->addWidget(pages_, 1);

  figures_ = new PopoverPage();
  figures_->setObjectName("figuresPage");
  banner_ = new UpdateBanner(*c, figures_->content());
  figures_->sections()->addWidget(banner_);
  // No parent is needed: adding it to the page's layout parents it into the page's content.
  footer_ = new FooterSection(*c);
  figures_->sections()->addWidget(footer_);
  // The stretch stays last, because placeFigureSections inserts by position just after the banner,
  // keeping sections at the top.
  figures_->sections()->addStretch(1);
  pages_->addWidget(figures_);
  // Nothing between banner and footer exists until this first refresh places the figure sections.
  refresh();
}

// The explicit deletes run before the controller_ member is destroyed, whereas QWidget's own
// deletion of children happens only after all members are gone; deleting pages_ also takes the
// figures page and any settings page with it.
PopoverView::~PopoverView() {
  // The sections borrow the controller: they go first.
  delete pages_;
  delete status_;
  delete header_;
}

PopoverPage* PopoverView::currentPage() const {
  // Falls back to the figures page whenever the settings page has not been built.
  return showSettings_ && settings_ ? settings_ : figures_;
}

// Swaps sections only when the connection state no longer matches them; otherwise it does nothing,
// so repeated refreshes keep the same widgets. With the banner at index 0, the cards land at 1, 2
// and 3 and the footer moves to 4.
void PopoverView::placeFigureSections() {
  QVBoxLayout* sections = figures_->sections();
  PopoverController& c = *controller_;
  if (c.connection() && !summary_) {
    // The first connection: the figures take the introduction's place.
    retire(introduction_);
    retire(firstConnect_);
    introduction_ = nullptr;
    firstConnect_ = nullptr;
    // Read after retiring, which has already taken the old sections out of the layout, so the
    // index is current.
    const int at = sections->indexOf(banner_) + 1;
    summary_ = new SummaryCards(c);
    models_ = new ModelCard(c);
    heatmap_ = new HeatmapCard(c);
    sections->insertWidget(at, summary_);
    sections->insertWidget(at + 1, models_);
    sections->insertWidget(at + 2, heatmap_);
  } else if (!c.connection() && !introduction_) {
    // retire() ignores null, so this also holds on the first refresh, when none of the cards exist
    // yet.
    for (QWidget* section : std::initializer_list<QWidget*>{summary_, models_, heatmap_})
      retire(section);
    summary_ = nullptr;
    models_ = nullptr;
    heatmap_ = nullptr;
    const int at = sections->indexOf(banner_) + 1;
    introduction_ = makeIntroduction();
    firstConnect_ = new ConnectPanel(c);
    sections->insertWidget(at, introduction_);
    sections->insertWidget(at + 1, firstConnect_);
  }
}

void PopoverView::refresh() {
  // Closed before the header refresh so the header is drawn with settings hidden.
  if (showSettings_ && !controller_->connection()) setShowSettings(false);
  header_->refresh(showSettings_);
  status_->refresh();
  banner_->refresh();
  // Placed first so that newly made sections get their first refresh in this same pass.
  placeFigureSections();
  if (summary_) {
    summary_->refresh();
    models_->refresh();
    heatmap_->refresh();
  }
  if (introduction_) {
    // A damaged settings file is said above; the introduction would read as
    // if nothing had ever been set up.
    introduction_->setVisible(!controller_->data().settingsKeptAside);
    firstConnect_->refresh();
  }
  footer_->refresh();
  // settings_ set means the settings, widget and connect panels exist; the account panel exists
  // only when the context has an account.
  if (settings_) {
    settingsPanel_->refresh();
    widgetPanel_->refresh();
    if (accountPanel_) accountPanel_->refresh();
    connectPanel_->refresh();
  }
  updateGeometry();
  emit preferredSizeChanged();
}

// The panels start from the controller's current state each time, since the page is rebuilt for
// every showing.
void PopoverView::makeSettingsPage() {
  PopoverController& c = *controller_;
  settings_ = new PopoverPage();
  settings_->setObjectName("settingsPage");
  QVBoxLayout* sections = settings_->sections();
  auto* top = panel::row(8);
  QPushButton* back = panel::button("‹ 뒤로", true);
  back->setObjectName("backButton");
  back->setToolTip(QStringLiteral("통계로 돌아가기"));
  connect(back, &QPushButton::clicked, this, [this] { setShowSettings(false); });
  top->addWidget(back);
  top->addStretch(1);
  top->addWidget(makeLabel("설정", look::kSubheadline, true, Tone::primary));
  sections->addLayout(top);
  settingsPanel_ = new SettingsPanel(c);
  widgetPanel_ = new WidgetPanel(c);
  sections->addWidget(settingsPanel_);
  sections->addWidget(widgetPanel_);
  if (c.context().account) {
    accountPanel_ = new AccountPanel(c);
    sections->addWidget(accountPanel_);
  }
  connectPanel_ = new ConnectPanel(c);
  sections->addWidget(connectPanel_);
  sections->addStretch(1);
  pages_->addWidget(settings_);
}

void PopoverView::setShowSettings(bool shown) {
  // Skipping the unchanged case keeps makeSettingsPage from running twice for one showing.
  if (shown == showSettings_ || (shown && !controller_->connection())) return;
  showSettings_ = shown;
  if (shown) {
    makeSettingsPage();
    pages_->setCurrentWidget(settings_);
    // Each opening starts scrolled to the top.
    settings_->verticalScrollBar()->setValue(0);
    // Each time the settings come into view the login item is read again.
    controller_->readLaunchAtLogin();
  } else {
    pages_->setCurrentWidget(figures_);
    // Out of the tree at once; deleted later, since its own back button may
    // be what asked.
    retire(settings_);
    settings_ = nullptr;
    settingsPanel_ = nullptr;
    widgetPanel_ = nullptr;
    accountPanel_ = nullptr;
    connectPanel_ = nullptr;
    // refresh() does not run on this path, so the header is brought up to date here.
    header_->refresh(false);
  }
  updateGeometry();
  emit preferredSizeChanged();
  emit showSettingsChanged(shown);
}

QSize PopoverView::sizeHint() const {
  // The header, the divider's one pixel, the status strip only when it would show, and the current
  // page's content laid out at kWidth; e.g. 40 + 1 + 0 + 900 is capped to 680.
  int height = header_->sizeHint().height() + 1;
  if (status_->isVisibleTo(this)) height += status_->sizeHint().height();
  height += currentPage()->contentHeight(kWidth);
  return {kWidth, std::min(kMaxHeight, height)};
}

void PopoverView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours are taken from the palette when the labels are made; a new
  // scheme (the desktop's theme changed) is picked up by the next popover.
  if (event->type() == QEvent::PaletteChange) update();
}

}  // namespace brimvale
