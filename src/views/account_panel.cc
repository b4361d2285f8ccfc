#include "views/account_panel.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "limits/account_auth.h"
#include "shared_views/look.h"
#include "views/panel_controls.h"
#include "views/popover_view.h"

namespace brimvale {
namespace {

// A green seal with a check mark, 16 × 16.
QLabel* sealIcon() {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor green(0x34, 0xC7, 0x59);
  QPainterPath seal;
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
  p.drawPolyline(QPolygonF{{4.9, 8.2}, {7.1, 10.3}, {11.2, 5.8}});
  p.end();
  auto* label = new QLabel();
  label->setObjectName("connectedSeal");
  label->setFixedSize(16, 16);
  label->setPixmap(QPixmap::fromImage(image));
  return label;
}

bool blank(const std::string& code) { return QString::fromStdString(code).trimmed().isEmpty(); }

void addConnected(QVBoxLayout* lines, PopoverView& view) {
  auto* line = panel::row(8);
  line->addWidget(sealIcon(), 0, Qt::AlignVCenter);
  QLabel* text =
      makeLabel("Claude 계정 연결됨 — CLI를 열지 않아도 5시간·7일 한도가 계속 갱신됩니다.",
                look::kCaption, false, Tone::primary, true);
  text->setObjectName("accountConnectedLabel");
  line->addWidget(text, 1);
  QPushButton* disconnect = panel::button("해제", true, true);
  disconnect->setObjectName("disconnectAccountButton");
  QObject::connect(disconnect, &QPushButton::clicked, &view, &PopoverView::disconnectAccount,
                   Qt::QueuedConnection);
  line->addWidget(disconnect, 0, Qt::AlignVCenter);
  lines->addLayout(line);
}

// The paste field of a login whose loopback listener could not open.
void addPasteField(QVBoxLayout* lines, PopoverView& view) {
  const LoginState& login = view.login();
  auto* line = panel::row(8);
  auto* field = new QLineEdit(QString::fromStdString(login.code));
  field->setObjectName("codeField");
  field->setPlaceholderText(QStringLiteral("코드 붙여넣기 (code#state)"));
  field->setFont(look::font(look::kCaption));
  field->setEnabled(!login.busy);
  line->addWidget(field, 1);
  if (login.busy) {
    auto* spinner = new Spinner();
    spinner->setObjectName("loginSpinner");
    line->addWidget(spinner, 0, Qt::AlignVCenter);
  } else {
    QPushButton* submit = panel::button("연결");
    submit->setObjectName("completeLoginButton");
    submit->setEnabled(!blank(login.code));
    // Typing only updates the state and the button: a rebuild would take the
    // field away from under the cursor.
    QObject::connect(field, &QLineEdit::textChanged, submit, [&view, submit](const QString& text) {
      view.setLoginCode(text.toStdString());
      submit->setEnabled(!text.trimmed().isEmpty());
    });
    QObject::connect(field, &QLineEdit::returnPressed, submit, &QPushButton::click);
    QObject::connect(submit, &QPushButton::clicked, &view, &PopoverView::completeLogin,
                     Qt::QueuedConnection);
    line->addWidget(submit, 0, Qt::AlignVCenter);
  }
  lines->addLayout(line);
  lines->addWidget(panel::note(
      "자동 연결 포트를 열지 못했습니다. 브라우저에 표시된 코드를 붙여넣고 '연결'을 누르세요.",
      look::kCaption2, Tone::tertiary));
}

}  // namespace

AccountPanel::AccountPanel(PopoverView& view, AccountAuth& account, QWidget* parent)
    : Card(12, parent) {
  setObjectName("accountCard");
  auto* lines = panel::column(this, 8);
  lines->addWidget(makeLabel("한도 계정 연결", look::kSubheadline, true, Tone::primary));
  if (account.isConnected()) {
    addConnected(lines, view);
    return;
  }
  const LoginState& login = view.login();
  lines->addWidget(panel::note(
      "5시간·7일 한도는 CLI(gjc·Claude Code)가 남긴 토큰이 살아 있는 동안만 실시간으로 읽힙니다. "
      "계정을 직접 연결하면 CLI를 열지 않아도 항상 갱신됩니다.",
      look::kCaption2, Tone::secondary));

  auto* start = panel::row(8);
  QPushButton* open = panel::button(login.started ? "브라우저 다시 열기" : "브라우저에서 로그인");
  open->setObjectName("loginButton");
  QObject::connect(open, &QPushButton::clicked, &view, &PopoverView::beginLogin,
                   Qt::QueuedConnection);
  start->addWidget(open, 0, Qt::AlignVCenter);
  if (login.started && account.awaitingCallback()) {
    auto* spinner = new Spinner();
    spinner->setObjectName("awaitingSpinner");
    start->addWidget(spinner, 0, Qt::AlignVCenter);
    start->addWidget(makeLabel("브라우저에서 로그인을 마치면 자동으로 연결됩니다.", look::kCaption2,
                               false, Tone::secondary, true),
                     1);
  } else {
    start->addStretch(1);
  }
  lines->addLayout(start);

  if (login.started && !account.awaitingCallback()) addPasteField(lines, view);

  const std::optional<std::string>& error = login.error ? login.error : account.autoError();
  if (error) {
    QLabel* line = makeLabel(*error, look::kCaption2, false, Tone::red, true);
    line->setObjectName("loginError");
    lines->addWidget(line);
  }
}

}  // namespace brimvale
