/*
 * Hosts one widget's view on a painted rounded card. setEntry and setFamily store their value and
 * call rebuild, which deletes the old view and builds a new one through makeWidgetView. rebuild
 * takes colours from the current palette, and a palette change triggers it too. renderWidget
 * drives a card offscreen and copies it into a transparent image.
 */
#include "widget/widget_card.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "widget/contribution_view.h"
#include "widget/models_view.h"
#include "widget/session_view.h"
#include "widget/summary_view.h"

namespace brimvale {

QWidget* makeWidgetView(const std::string& kind, WidgetFamily family, const UsageEntry& entry,
                        const WidgetStyle& style, QWidget* parent) {
  // The kind must match exactly. The models and session views take no family, so they draw the
  // same at any size.
  if (kind == "contribution") return new ContributionView(entry, family, style, parent);
  if (kind == "summary") return new SummaryView(entry, family, style, parent);
  if (kind == "models") return new ModelsView(entry, style, parent);
  if (kind == "session") return new SessionView(entry, style, parent);
  return nullptr;
}

WidgetCard::WidgetCard(std::string kind, WidgetFamily family, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), family_(family) {
  // A translucent background leaves the area outside the rounded path see-through, because the
  // card paints only inside it.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setFixedSize(widgetPixelSize(family_));
  auto* layout = new QVBoxLayout(this);
  // These margins hold until the first rebuild, which sets the right margin by kind.
  layout->setContentsMargins(kWidgetPadding, kWidgetPadding, kWidgetPadding, kWidgetPadding);
  layout->setSpacing(0);
}

void WidgetCard::setEntry(const UsageEntry& entry) {
  entry_ = entry;
  rebuild();
}

void WidgetCard::setFamily(WidgetFamily family) {
  family_ = family;
  setFixedSize(widgetPixelSize(family_));
  rebuild();
}

void WidgetCard::rebuild() {
  if (view_) {
    layout()->removeWidget(view_);
    // The old view is deleted at once rather than later, so it never sits beside its replacement
    // in the layout.
    delete view_;
    view_ = nullptr;
  }
  // The contribution heatmap's last month label may run into the padding on
  // the right; that view keeps the padding itself everywhere else.
  const int right = kind_ == "contribution" ? 0 : kWidgetPadding;
  layout()->setContentsMargins(kWidgetPadding, kWidgetPadding, right, kWidgetPadding);
  // Without an entry, the card shows only its background and border.
  if (!entry_) return;
  // The view is parented to the card, so it is freed with the card. It captures the palette's
  // colours as they are now.
  view_ = makeWidgetView(kind_, family_, *entry_, WidgetStyle::from(palette()), this);
  if (view_) layout()->addWidget(view_);
}

void WidgetCard::paintEvent(QPaintEvent*) {
  const WidgetStyle style = WidgetStyle::from(palette());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath card;
  // The half-pixel inset keeps the 1-pixel border stroke wholly inside the widget's rectangle
  // instead of clipping its outer half.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  p.fillPath(card, style.card);
  p.setPen(QPen(style.cardBorder, 1));
  p.drawPath(card);
}

void WidgetCard::changeEvent(QEvent* event) {
  // The views take their colours when they are built: a new scheme needs new
  // views.
  if (event->type() == QEvent::PaletteChange) rebuild();
  QWidget::changeEvent(event);
}

QImage renderWidget(const std::string& kind, WidgetFamily family, const UsageEntry& entry,
                    double dpr, std::optional<bool> dark) {
  // The card is a parentless local, destroyed when the function returns.
  WidgetCard card(kind, family);
  if (dark) card.setPalette(WidgetStyle::palette(*dark));
  card.setEntry(entry);
  // With this attribute, show() runs layout and size handling without putting a window on screen.
  card.setAttribute(Qt::WA_DontShowOnScreen);
  card.show();  // lays the view out and lets size-dependent views settle
  card.layout()->activate();
  const QSize size = widgetPixelSize(family);
  // Sizes are rounded to whole device pixels. Small at 1.5, for example, gives 255 × 255.
  QImage image(static_cast<int>(std::lround(size.width() * dpr)),
               static_cast<int>(std::lround(size.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
  // A zero size or a failed allocation, such as a ratio of 0, returns the null image unpainted.
  if (image.isNull()) return image;
  // Setting the ratio lets the painter work in logical coordinates while filling every physical
  // pixel.
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // Without DrawWindowBackground, only the card's own painting and its children reach the
  // transparent image.
  card.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  p.end();
  return image;
}

}  // namespace brimvale
