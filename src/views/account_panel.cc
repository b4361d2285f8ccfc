/*
 * Builds and updates the account card. refresh() turns the controller's account and login state
 * into a step name with stepOf and compares it with the stored step_. Only when the step differs
 * does it rebuild the card's body through build(); otherwise it adjusts the controls that are
 * already there. build() hands the connected step to addConnected and every other step to
 * addLogin, which keeps pointers to the address field, code field, submit button, busy spinner and
 * browser-failed note so refresh() can update them. On each refresh the error line is added to the
 * body or taken out of it, depending on whether an error is present.
 */
#include "views/account_panel.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "limits/account_auth.h"
#include "shared_views/look.h"
#include "views/panel_controls.h"
#include "views/popover_controller.h"

namespace brimvale {
namespace {

// A green seal with a check mark, 16 × 16.
QLabel* sealIcon() {
  // Drawn on 32 × 32 pixels with a device pixel ratio of 2, so the painter works in 16 × 16
  // logical units and the seal stays sharp on high-density screens; every coordinate below is
  // logical.
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor green(0x34, 0xC7, 0x59);
  QPainterPath seal;
  // A 24-point outline around the centre (8, 8), one point every 15° (π/12): even points lie on
  // radius 7.8 and odd ones on 6.6. For example, i = 1 sits at 15° on radius 6.6, which gives the
  // seal its scalloped edge.
  for (int i = 0; i < 24; ++i) {
    const double angle = i * M_PI / 12;
    const double r = (i % 2 == 0) ? 7.8 : 6.6;
    const QPointF point(8 + r * std::cos(angle), 8 + r * std::sin(angle));
    if (i == 0)
      seal.moveTo(point);
    else
      seal.lineTo(point);
  }
  seal.closeSubpath();
  p.fillPath(seal, green);
  p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The check mark runs down from (4.9, 8.2) to (7.1, 10.3), then up to (11.2, 5.8), in white over
  // the green fill.
  p.drawPolyline(QPolygonF{{4.9, 8.2}, {7.1, 10.3}, {11.2, 5.8}});
  p.end();
  auto* label = new QLabel();
  label->setObjectName("connectedSeal");
  label->setFixedSize(16, 16);
  label->setPixmap(QPixmap::fromImage(image));
  return label;
}

// True for empty text and for text made only of spaces, so a pasted code of whitespace keeps the
// submit button disabled.
bool blank(const QString& code) { return code.trimmed().isEmpty(); }

// Which controls the panel shows: they are made again only when this changes.
std::string stepOf(const PopoverController& controller) {
  const AccountAuth& account = *controller.context().account;
  // The steps are tested in order: connected first, then idle while no login has started; only a
  // started login goes on to the listener test.
  if (account.isConnected()) return "connected";
  const LoginState& login = controller.login();
  if (!login.started) return "idle";
  const bool waiting = account.awaitingCallback();
  // Without a browser the listener may wait in vain: the code can be pasted.
  if (!waiting || controller.data().browserFailed) return waiting ? "waitingPaste" : "paste";
  return "waiting";
}

}  // namespace

// The title is made once and stays for the card's lifetime. slot_ is an empty column that holds
// only the step-dependent body, so refresh() can swap that body without touching the title.
AccountPanel::AccountPanel(PopoverController& controller, QWidget* parent)
    : Card(12, parent), controller_(controller) {
  setObjectName("accountCard");
  auto* lines = panel::column(this, 8);
  lines->addWidget(makeLabel("한도 계정 연결", look::kSubheadline, true, Tone::primary));
  slot_ = panel::column(nullptr, 0);
  lines->addLayout(slot_);
  // step_ starts empty and stepOf never returns an empty step, so this first call always builds a
  // body.
  refresh();
}

void AccountPanel::refresh() {
  const std::string step = stepOf(controller_);
  // On a step change the old body is handed to retire() and every pointer into it is cleared
  // before build() sets the ones its step uses. This keeps the code below from touching a control
  // of the previous step.
  if (step != step_) {
    step_ = step;
    retire(body_);
    address_ = code_ = nullptr;
    submit_ = nullptr;
    busy_ = nullptr;
    browserFailed_ = error_ = nullptr;
    body_ = build(step);
    slot_->addWidget(body_);
  }
  // The connected body has no address, code field, error line or spinner to update.
  if (step == "connected") return;
  const LoginState& login = controller_.login();
  // The text is set only when it differs, because rewriting it on every refresh would clear a
  // selection the user is making. The cursor goes back to the start so the beginning of a long
  // address shows.
  if (address_) {
    const QString address = QString::fromStdString(controller_.loginAddress());
    if (address_->text() != address) {
      address_->setText(address);
      address_->setCursorPosition(0);
    }
  }
  // code_, submit_ and busy_ are always built together, so testing code_ covers all three. While
  // the code is being submitted the field is locked and the spinner takes the submit button's
  // place.
  if (code_) {
    code_->setEnabled(!login.busy);
    submit_->setVisible(!login.busy);
    busy_->setVisible(login.busy);
  }
  if (browserFailed_) browserFailed_->setVisible(controller_.data().browserFailed);
  // The login's own error takes precedence; without one, the account controller's autoError is
  // shown.
  const std::optional<std::string>& error =
      login.error ? login.error : controller_.context().account->autoError();
  // Only an error that is there has a line to find.
  if (error && !error_) {
    error_ = panel::note("", look::kCaption2, Tone::red);
    error_->setObjectName("loginError");
    body_->layout()->addWidget(error_);
  } else if (!error && error_) {
    retire(error_);
    error_ = nullptr;
  }
  // The text is set on every refresh so that a changed message replaces the old one in the same
  // label.
  if (error_) setLabelText(error_, *error);
}

// The body is created without a parent; refresh() gives it one by adding it to slot_.
QWidget* AccountPanel::build(const std::string& step) {
  auto* body = new QWidget();
  auto* lines = panel::column(body, 8);
  if (step == "connected") {
    addConnected(lines);
  } else {
    addLogin(lines, step);
  }
  return body;
}

void AccountPanel::addConnected(QVBoxLayout* lines) {
  auto* line = panel::row(8);
  line->addWidget(sealIcon(), 0, Qt::AlignVCenter);
  QLabel* text =
      makeLabel("Claude 계정 연결됨 — CLI를 열지 않아도 5시간·7일 한도가 계속 갱신됩니다.",
                look::kCaption, false, Tone::primary, true);
  text->setObjectName("accountConnectedLabel");
  line->addWidget(text, 1);
  QPushButton* disconnect = panel::button("해제", true, true);
  disconnect->setObjectName("disconnectAccountButton");
  connect(disconnect, &QPushButton::clicked, &controller_, &PopoverController::disconnectAccount);
  line->addWidget(disconnect, 0, Qt::AlignVCenter);
  lines->addLayout(line);
}

// Every step except idle counts as started: the open button gets its reopen label, and the cancel
// button, the browser-failed note and the address row are added.
void AccountPanel::addLogin(QVBoxLayout* lines, const std::string& step) {
  const bool started = step != "idle";
  lines->addWidget(panel::note(
      "5시간·7일 한도는 CLI(gjc·Claude Code)가 남긴 토큰이 살아 있는 동안만 실시간으로 읽힙니다. "
      "계정을 직접 연결하면 CLI를 열지 않아도 항상 갱신됩니다.",
      look::kCaption2, Tone::secondary));

  auto* start = panel::row(8);
  QPushButton* open = panel::button(started ? "브라우저 다시 열기" : "브라우저에서 로그인");
  open->setObjectName("loginButton");
  connect(open, &QPushButton::clicked, &controller_, &PopoverController::beginLogin);
  start->addWidget(open, 0, Qt::AlignVCenter);
  // The spinner and its hint show only while the listener waits for its callback; otherwise a
  // stretch pushes the remaining buttons to the right edge.
  if (step == "waiting" || step == "waitingPaste") {
    auto* spinner = new Spinner();
    spinner->setObjectName("awaitingSpinner");
    start->addWidget(spinner, 0, Qt::AlignVCenter);
    start->addWidget(makeLabel("브라우저에서 로그인을 마치면 자동으로 연결됩니다.", look::kCaption2,
                               false, Tone::secondary, true),
                     1);
  } else {
    start->addStretch(1);
  }
  if (started) {
    QPushButton* cancel = panel::button("취소", true);
    cancel->setObjectName("cancelLoginButton");
    connect(cancel, &QPushButton::clicked, &controller_, &PopoverController::cancelLogin);
    start->addWidget(cancel, 0, Qt::AlignVCenter);
  }
  lines->addLayout(start);

  if (started) {
    // Built for every started step, but refresh() shows it only when the controller reports that
    // the browser failed.
    browserFailed_ = panel::note(kBrowserFailedMessage, look::kCaption2, Tone::red);
    browserFailed_->setObjectName("browserFailedLabel");
    lines->addWidget(browserFailed_);

    // The address, for a browser the program could not start (or on another
    // machine): selectable, with a copy button.
    auto* addressRow = panel::row(8);
    addressRow->addWidget(makeLabel("로그인 주소", look::kCaption2, false, Tone::secondary));
    // Read-only so the address can be selected and copied but not edited; refresh() fills in its
    // text, not this method.
    address_ = new QLineEdit();
    address_->setObjectName("loginAddress");
    address_->setReadOnly(true);
    address_->setFont(look::font(look::kCaption2));
    address_->setAccessibleName(QStringLiteral("로그인 주소"));
    addressRow->addWidget(address_, 1);
    QPushButton* copy = panel::button("복사");
    copy->setObjectName("copyAddressButton");
    connect(copy, &QPushButton::clicked, &controller_, &PopoverController::copyLoginAddress);
    addressRow->addWidget(copy, 0, Qt::AlignVCenter);
    lines->addLayout(addressRow);
  }

  // The code field exists only in the two steps where a code may have to be pasted. It starts with
  // the code already kept in the login state, so a rebuild does not lose what was typed.
  if (step == "paste" || step == "waitingPaste") {
    const LoginState& login = controller_.login();
    auto* line = panel::row(8);
    code_ = new QLineEdit(QString::fromStdString(login.code));
    code_->setObjectName("codeField");
    code_->setPlaceholderText(QStringLiteral("코드 붙여넣기 (code#state)"));
    code_->setFont(look::font(look::kCaption));
    line->addWidget(code_, 1);
    busy_ = new Spinner();
    busy_->setObjectName("loginSpinner");
    line->addWidget(busy_, 0, Qt::AlignVCenter);
    submit_ = panel::button("연결");
    submit_->setObjectName("completeLoginButton");
    // The button starts enabled only when that starting code is not blank.
    submit_->setEnabled(!blank(code_->text()));
    // Typing only updates the state and the button.
    connect(code_, &QLineEdit::textChanged, submit_, [this](const QString& text) {
      controller_.setLoginCode(text.toStdString());
      submit_->setEnabled(!blank(text));
    });
    // Return in the field clicks the button, so it reaches completeLogin the same way a click
    // does; click() does nothing while the button is disabled, so a blank code is not submitted.
    connect(code_, &QLineEdit::returnPressed, submit_, &QPushButton::click);
    connect(submit_, &QPushButton::clicked, &controller_, &PopoverController::completeLogin);
    line->addWidget(submit_, 0, Qt::AlignVCenter);
    lines->addLayout(line);
    // The hint about the port appears only in paste, where no listener is waiting for the
    // callback.
    if (step == "paste")
      lines->addWidget(panel::note(
          "자동 연결 포트를 열지 못했습니다. 브라우저에 표시된 코드를 붙여넣고 '연결'을 누르세요.",
          look::kCaption2, Tone::tertiary));
  }
}

}  // namespace brimvale
