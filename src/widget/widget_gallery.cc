/*
 * Shows a dialog listing each declared widget, with one live preview card per supported size and a
 * button per size that emits addRequested with that kind and size. Every card is kept in
 * previews_, so reload can fetch a fresh entry for each through the entryFor callback given at
 * construction. The constructor calls reload once, after all cards exist.
 */
#include "widget/widget_gallery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widget/widget_bundle.h"
#include "widget/widget_card.h"

namespace brimvale {

namespace {

QString familyCaption(WidgetFamily family) {
  const QSize s = widgetPixelSize(family);
  const char* name = family == WidgetFamily::small    ? "작은 크기"
                     : family == WidgetFamily::medium ? "중간 크기"
                                                      : "큰 크기";
  // For medium, for example, this produces "중간 크기 · 364 × 170".
  return QStringLiteral("%1 · %2 × %3").arg(QString::fromUtf8(name)).arg(s.width()).arg(s.height());
}

}  // namespace

WidgetGallery::WidgetGallery(std::function<UsageEntry(const std::string&)> entryFor,
                             QWidget* parent)
    : QDialog(parent), entryFor_(std::move(entryFor)) {
  setWindowTitle(QStringLiteral("위젯 추가"));
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* list = new QVBoxLayout(content);
  list->setSpacing(10);

  for (const WidgetDeclaration& w : widgetBundle()) {
    auto* name = new QLabel(QString::fromStdString(w.displayName));
    QFont bold = name->font();
    bold.setBold(true);
    // The name is bold and 1.2 times the default point size.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);
    list->addWidget(name);
    auto* description = new QLabel(QString::fromStdString(w.description));
    description->setWordWrap(true);
    list->addWidget(description);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    for (WidgetFamily f : w.families) {
      auto* column = new QVBoxLayout;
      column->setSpacing(6);
      // The card starts without a parent. Adding it to the column's layout reparents it to the
      // scrolled content.
      auto* card = new WidgetCard(w.kind, f);
      previews_.push_back(card);
      column->addWidget(card, 0, Qt::AlignLeft | Qt::AlignTop);
      auto* add = new QPushButton(familyCaption(f) + QStringLiteral(" 추가"));
      connect(add, &QPushButton::clicked, this,
              [this, request = WidgetRequest{w.kind, f}] { emit addRequested(request); });
      column->addWidget(add, 0, Qt::AlignLeft);
      column->addStretch(1);
      row->addLayout(column);
    }
    // A trailing stretch keeps the cards packed to the left instead of spread across the dialog.
    row->addStretch(1);
    list->addLayout(row);
    list->addSpacing(14);
  }
  list->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  auto* close = new QPushButton(QStringLiteral("닫기"));
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  outer->addWidget(close, 0, Qt::AlignRight);
  resize(800, 720);
  // Previews are empty cards until this runs. It must come after the loop so that previews_ is
  // complete.
  reload();
}

void WidgetGallery::reload() {
  // entryFor_ receives only the kind, so cards of one kind at different sizes each make their own
  // call. Each setEntry rebuilds that card's view.
  for (WidgetCard* card : previews_) card->setEntry(entryFor_(card->kind()));
}

}  // namespace brimvale
