/*
 * Makes the caption-size controls the panels are built from, plus a colour swatch that opens a
 * chooser. The factory functions return fresh unparented widgets, except column, which installs
 * its layout on the owner. picker and note attach small event filters, parented to the widget they
 * watch, that reroute wheel turns and keep a wrapping label's minimum height equal to what its
 * width needs. ColorWell gets a colour either from an injected chooser or from a colour dialog
 * embedded in a popup menu, and applies the choice once, when that menu hides.
 */
#include "views/panel_controls.h"

#include <memory>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "shared_views/look.h"
#include "views/popover_widgets.h"

namespace brimvale::panel {

QVBoxLayout* column(QWidget* owner, int spacing) {
  // Passing the owner makes this the owner's layout; row leaves its layout unowned for the caller
  // to nest.
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* row(int spacing) {
  auto* layout = new QHBoxLayout();
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QPushButton* button(const std::string& text, bool borderless, bool red) {
  auto* b = new QPushButton(QString::fromStdString(text));
  b->setFont(look::font(look::kCaption));
  b->setCursor(Qt::PointingHandCursor);
  if (borderless) {
    b->setFlat(true);
    QPalette palette = b->palette();
    // Only the text colour changes, and flat plus the style sheet strips the frame so the button
    // reads as a link.
    palette.setColor(QPalette::ButtonText, red ? look::red(palette) : look::accent());
    b->setPalette(palette);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
  }
  return b;
}

QCheckBox* toggle(const std::string& text, bool on) {
  auto* box = new QCheckBox(QString::fromStdString(text));
  box->setFont(look::font(look::kCaption));
  box->setChecked(on);
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

namespace {
// A wheel turned over a picker scrolls the popover instead of changing the
// setting under the pointer; a picker the user has focused still takes it.
class WheelOnlyWhenFocused : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A focused picker keeps the wheel for itself, and one without a parent has nowhere to pass
    // it.
    if (widget->hasFocus() || !widget->parentWidget()) return false;
    QCoreApplication::sendEvent(widget->parentWidget(), event);  // on to the scroll area
    // Returning true stops the picker from also changing its selection.
    return true;
  }
};
}  // namespace

QComboBox* picker() {
  auto* box = new QComboBox();
  // With strong focus, a click or Tab gives focus but the wheel does not, so turning the wheel
  // cannot focus the picker and make the filter let the turn through.
  box->setFocusPolicy(Qt::StrongFocus);
  // The filter is a child of the box and is deleted with it.
  box->installEventFilter(new WheelOnlyWhenFocused(box));
  box->setFont(look::font(look::kCaption));
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return box;
}

void selectTag(QComboBox* picker, const std::string& tag) {
  // findData answers -1 for a missing tag, and index -1 leaves the picker with no current entry.
  picker->setCurrentIndex(picker->findData(QString::fromStdString(tag)));
}

namespace {
class FitHeight : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      auto* label = static_cast<QLabel*>(watched);
      // heightForWidth gives the wrapped text's height at the current width; a non-positive answer
      // is ignored.
      const int needed = label->heightForWidth(label->width());
      // Set only when it differs, so a resize that needs no new height leaves the label's limits
      // untouched.
      if (needed > 0 && label->minimumHeight() != needed) label->setMinimumHeight(needed);
    }
    // Never consumes the event, so the label still handles its own resize.
    return false;
  }
};
}  // namespace

QLabel* note(const std::string& text, double pixelSize, Tone tone) {
  QLabel* label = makeLabel(text, pixelSize, false, tone, true);
  label->installEventFilter(new FitHeight(label));
  return label;
}

QWidget* divider() {
  auto* line = new QFrame();
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  line->setObjectName("divider");
  return line;
}

}  // namespace brimvale::panel

namespace brimvale {

ColorWell::ColorWell(QColor color, Chooser chooser, std::function<void(QColor)> onChosen,
                     QWidget* parent)
    : QPushButton(parent),
      color_(color),
      chooser_(std::move(chooser)),
      onChosen_(std::move(onChosen)) {
  setFixedSize(38, 20);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(color_.name(QColor::HexRgb));
  connect(this, &QPushButton::clicked, this, &ColorWell::openChooser);
}

void ColorWell::choose(QColor color) {
  if (!color.isValid()) return;
  // A chosen colour is always stored fully opaque, and onChosen hears of every valid choice, even
  // one equal to the current colour.
  color.setAlpha(255);
  color_ = color;
  setAccessibleName(color_.name(QColor::HexRgb));
  update();
  if (onChosen_) onChosen_(color_);
}

void ColorWell::setColor(QColor color) {
  // Unlike choose, this neither forces opacity nor calls onChosen, and an equal colour changes
  // nothing.
  if (!color.isValid() || color == color_) return;
  color_ = color;
  setAccessibleName(color_.name(QColor::HexRgb));
  update();
}

void ColorWell::openChooser() {
  if (chooser_) {
    // When the injected chooser returns nothing, the colour stays as it was.
    if (std::optional<QColor> picked = chooser_(color_, this)) choose(*picked);
    return;
  }
  // A menu is a popup of its own on top of the popover, which stays open.
  auto* menu = new QMenu();
  // The menu has no parent, so deleting itself on close is what frees it, along with the action
  // and the dialog it hosts.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* dialog = new QColorDialog(color_);
  // OK and Cancel (in Korean with Qt's translations) say how to finish.
  dialog->setOptions(QColorDialog::DontUseNativeDialog);
  // As a plain widget the dialog can sit inside the menu instead of opening a window of its own.
  dialog->setWindowFlags(Qt::Widget);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(dialog);
  menu->addAction(action);
  const QColor initial = color_;
  // Cancel or Escape in the dialog cancels; OK, Enter or a click outside
  // the menu keeps the colour. Applied once, when the menu closes, not on every drag step.
  auto cancelled = std::make_shared<bool>(false);
  QObject::connect(dialog, &QDialog::finished, menu, [menu, cancelled](int result) {
    *cancelled = result == QDialog::Rejected;
    menu->close();
  });
  QObject::connect(
      menu, &QMenu::aboutToHide, menu,
      [dialog, initial, cancelled, deliver = onChosen_, self = QPointer<ColorWell>(this)] {
        QColor picked = dialog->currentColor();
        // An unchanged colour is not reported, so opening and closing the menu without picking
        // changes nothing.
        if (*cancelled || !picked.isValid() || picked == initial) return;
        picked.setAlpha(255);
        if (self) {
          self->choose(picked);
        } else if (deliver) {
          deliver(picked);
        }
      });
  // Opens just below the well's bottom-left corner, in screen coordinates.
  menu->popup(mapToGlobal(QPoint(0, height())));
}

void ColorWell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The half-pixel inset puts the 1-pixel border on whole pixels inside the widget.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(look::tertiary(palette()), 1));
  p.setBrush(look::withAlpha(look::quaternary(palette()), 0.5));
  p.drawRoundedRect(frame, 5, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  // The colour sits 3 pixels inside the frame, with smaller corners to match.
  p.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 3, 3);
}

}  // namespace brimvale
