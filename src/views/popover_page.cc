/*
 * Builds the scrolling page as a transparent scroll area. Its content widget holds the sections
 * layout, and a separate scroll bar sits over the right edge, mirroring the built-in vertical bar
 * that is kept hidden. The built-in bar's range drives the overlay's range and visibility, the two
 * bars' values follow each other, and placeBar repositions the overlay on range changes and every
 * resize.
 */
#include "views/popover_page.h"

#include <algorithm>

#include <QScrollBar>
#include <QVBoxLayout>

namespace brimvale {

PopoverPage::PopoverPage(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An overlay indicator instead of a bar that takes width from the cards.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);

  content_ = new QWidget();
  content_->setAutoFillBackground(false);
  sections_ = new QVBoxLayout(content_);
  sections_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  sections_->setSpacing(kPadding);
  setWidget(content_);

  overlay_ = new QScrollBar(Qt::Vertical, this);
  overlay_->setFixedWidth(8);
  overlay_->hide();
  QScrollBar* inner = verticalScrollBar();
  // The overlay copies the inner bar's range and shows only when there is something to scroll. It
  // is placed again because the viewport height may have changed.
  connect(inner, &QScrollBar::rangeChanged, this, [this](int min, int max) {
    overlay_->setRange(min, max);
    overlay_->setPageStep(viewport()->height());
    overlay_->setVisible(max > min);
    placeBar();
  });
  // Values are synced both ways. QScrollBar emits valueChanged only on a real change, so the pair
  // settles instead of looping.
  connect(inner, &QScrollBar::valueChanged, overlay_, &QScrollBar::setValue);
  connect(overlay_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
}

int PopoverPage::contentHeight(int width) const {
  QLayout* layout = content_->layout();
  // A height-for-width layout reports the height it needs at that width; otherwise the size hint's
  // height is used.
  if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
  return content_->sizeHint().height();
}

void PopoverPage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  placeBar();
}

void PopoverPage::placeBar() {
  // The bar is inset 2 pixels from the right edge, top and bottom: on a 384×600 page the 8-pixel
  // bar sits at x 374 and is 596 tall. raise keeps it above the viewport.
  overlay_->setGeometry(width() - overlay_->width() - 2, 2, overlay_->width(),
                        std::max(0, height() - 4));
  overlay_->setPageStep(viewport()->height());
  overlay_->raise();
}

}  // namespace brimvale
