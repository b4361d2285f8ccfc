// brimvale-viewsheet OUTDIR
//
// Draws the popover's states and the usage calendar into PNG files, each in
// a light and a dark palette, so a person can look at them: no connection, a
// Claude connection with 5-hour and 7-day windows (one read long ago), Codex
// without windows, Cursor with and without its monthly window, Grok with its
// products, a snapshot that has not arrived, every update banner, a refresh
// error, and the calendar alone at 1, 24 and 53 weeks; the statistics window
// for no connection, one connection with 61 days of history, all of Claude
// Code, GJC and Codex together, and a 10-day history. The popover's panels
// are drawn at their whole height: the settings, widget, account and connect
// cards of a connection (a check running, the photo style without a photo;
// the login waiting for the browser; the paste field after a failed
// exchange; the login when no browser could be started; a development
// build's version row; a manual check that found no network) and the
// first-launch connect screen with one tool detected; the whole popover with
// its settings page; a failed write and a damaged settings file kept aside;
// the statistics window of a connection without a plan. Runs without a
// display (QT_QPA_PLATFORM=offscreen is set when none is given).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>

#include "limits/account_auth.h"
#include "model/formatting.h"
#include "model/snapshot_io.h"
#include "platform/manual_loop.h"
#include "platform/user_defaults.h"
#include "shared_views/heatmap_view.h"
#include "shell/menu_bar_glyph.h"
#include "views/icon_store.h"
#include "views/lifetime_stats_view.h"
#include "views/popover_page.h"
#include "views/popover_view.h"

#include <QLayout>
#include <QScrollArea>

using namespace brimvale;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;

namespace {

QPalette makePalette(bool dark) {
  QPalette p = QStyleFactory::create("Fusion")->standardPalette();
  if (!dark) return p;
  const QColor window(0x26, 0x26, 0x28), text(0xEE, 0xEE, 0xEE), base(0x1C, 0x1C, 0x1E);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, QColor(0x3A, 0x3A, 0x3C));
    p.setColor(group, QPalette::ButtonText, text);
  }
  return p;
}

AIConnection connection(const char* id, SourceKind source, const char* name, const char* hex) {
  return AIConnection{id, source, name, hex, "session", "app"};
}

// Days of use over the last `span` days, busier on weekdays.
std::vector<DayUsage> sampleDays(Time now, int span, double scale) {
  std::vector<DayUsage> out;
  const CivilDate today = localDate(now);
  for (int i = span - 1; i >= 0; --i) {
    const CivilDate d = civilFromDays(daysFromCivil(today) - i);
    const double wave = std::fabs(std::sin(i * 0.37) + 0.6 * std::cos(i * 0.11));
    if ((i * 7) % 5 == 0) continue;  // some idle days
    char key[16];
    std::snprintf(key, sizeof key, "%04d-%02d-%02d", d.year, d.month, d.day);
    const double cost = scale * wave;
    out.push_back({key, cost, static_cast<int64_t>(cost * 90000), static_cast<int64_t>(cost * 3)});
  }
  return out;
}

UsageSnapshot sampleSnapshot(Time now, const char* provider, int span) {
  UsageSnapshot s;
  s.generatedAt = now;
  s.provider = provider;
  s.days = sampleDays(now, span, 14);
  for (const DayUsage& d : s.days) {
    s.totalCost += d.cost;
    s.totalTokens += d.tokens;
    s.totalMessages += d.messages;
  }
  s.todayCost = s.days.back().cost;
  s.todayTokens = s.days.back().tokens;
  s.weekCost = 61.4;
  s.weekTokens = 5'400'000;
  s.sessionCost = 4.2;
  s.sessionTokens = 380'000;
  s.sessionStart = now - hours(2);
  s.sessionEnd = now + hours(3);
  s.sessionMaxCost = 9.5;
  s.models = {{"claude-opus-4-8", "Opus 4.8", 812.4, 61'000'000, 4210},
              {"claude-sonnet-4-5-20250929", "Sonnet 4.5.20250929", 201.7, 24'500'000, 1804},
              {"claude-haiku-4-5", "Haiku 4.5", 12.3, 3'100'000, 512},
              {"gpt-5-codex", "GPT 5 Codex", 0, 0, 3}};
  return s;
}

struct State {
  std::string name;
  std::optional<std::string> connectionID;
  PopoverData data;
  std::string unit = "percent";
};

std::vector<State> states(Time now) {
  std::vector<State> out;
  const AIConnection claude = connection("C1", SourceKind::claudeCode, "Claude Code", "D97757");
  const AIConnection codex = connection("C2", SourceKind::codex, "Codex", "10A37F");
  const AIConnection cursor = connection("C3", SourceKind::cursor, "Cursor", "6B7899");
  const AIConnection grok = connection("C4", SourceKind::grok, "Grok", "94949E");

  out.push_back({"no-connection", std::nullopt, {}});

  UsageSnapshot claudeSnap = sampleSnapshot(now, "anthropic", 200);
  claudeSnap.limits = std::vector<LimitWindow>{
      {"5h", "5시간", 0.42, now + hours(2) + minutes(5), now - minutes(20)},
      {"7d", "7일", 0.73, now + days(3) + hours(4), now - minutes(5)}};
  out.push_back({"claude-windows", "C1", {{claude}, {{"C1", claudeSnap}}}});
  State claudeTokens{"claude-tokens-unit", "C1", {{claude}, {{"C1", claudeSnap}}}};
  claudeTokens.unit = "tokens";
  out.push_back(claudeTokens);

  UsageSnapshot codexSnap = sampleSnapshot(now, "openai", 730);
  codexSnap.models.resize(2);
  codexSnap.models[0] = {"gpt-5-codex", "GPT 5 Codex", 402.1, 40'100'000, 2200};
  codexSnap.models[1] = {"o3-mini", "O3 Mini", 20.5, 1'900'000, 150};
  codexSnap.sessionEnd = std::nullopt;
  out.push_back({"codex-no-windows", "C2", {{codex}, {{"C2", codexSnap}}}});

  UsageSnapshot cursorSnap = sampleSnapshot(now, "cursor", 60);
  cursorSnap.models = {{"composer-1", "Composer 1", 0, 2'000'000, 91}};
  UsageSnapshot cursorWindow = cursorSnap;
  cursorWindow.limits =
      std::vector<LimitWindow>{{"7d", "Cursor Monthly", 0.58, now + days(12), now - minutes(2)}};
  out.push_back({"cursor-month-window", "C3", {{cursor}, {{"C3", cursorWindow}}}});
  // The pace under each window's gauge: running out before the reset, lasting
  // until it, and a month card with its local estimate.
  UsageSnapshot claudeHot = claudeSnap;
  claudeHot.limits =
      std::vector<LimitWindow>{{"5h", "5시간", 0.81, now + hours(2) + minutes(5), now - minutes(1)},
                               {"7d", "7일", 0.43, now + days(3) + hours(4), now - minutes(1)}};
  State claudePace{"claude-pace", "C1", {{claude}, {{"C1", claudeHot}}}};
  claudePace.data.paces["C1"]["5h"] = WindowPace{0.58, 0.81, now + minutes(40)};
  claudePace.data.paces["C1"]["7d"] = WindowPace{0.55, 0.43, std::nullopt};
  out.push_back(claudePace);
  State cursorPace{"cursor-month-pace", "C3", {{cursor}, {{"C3", cursorWindow}}}};
  cursorPace.data.paces["C3"]["7d"] = WindowPace{0.6, 0.58, now + days(9)};
  out.push_back(cursorPace);
  out.push_back({"cursor-no-window", "C3", {{cursor}, {{"C3", cursorSnap}}}});

  UsageSnapshot grokSnap = sampleSnapshot(now, "xai", 90);
  grokSnap.models = {{"grok-4", "Grok 4", 31.2, 4'000'000, 210}};
  grokSnap.limits =
      std::vector<LimitWindow>{{"7d", "Grok Weekly", 0.37, now + days(4), now - hours(3)}};
  GrokBilling billing;
  billing.usedPercent = 37;
  billing.products = {
      {"GrokBuild", 0.0}, {"GrokChat", 37.0}, {"GrokImagine", 150.0}, {"GrokVoice", std::nullopt}};
  out.push_back({"grok-products", "C4", {{grok}, {{"C4", grokSnap}}, billing}});
  out.push_back({"grok-no-token", "C4", {{grok}, {{"C4", grokSnap}}}});

  out.push_back({"snapshot-missing", "C1", {{claude}, {}}});

  // The windows kept while a provider is not being asked, with the line saying why.
  State claudeWait{"claude-provider-wait", "C1", {{claude}, {{"C1", claudeSnap}}}};
  claudeWait.data.probeWaits.claude = ProbeWait{now + minutes(9), true};
  out.push_back(claudeWait);
  State grokWait{"grok-unreachable-wait", "C4", {{grok}, {{"C4", grokSnap}}, billing}};
  grokWait.data.probeWaits.grok = ProbeWait{now + minutes(16), false};
  out.push_back(grokWait);

  const Release release{"v1.4.2", {1, 4, 2}, ""};
  const std::pair<const char*, Phase> phases[] = {
      {"update-available", phase::Available{release}},
      {"update-downloading", phase::Downloading{release, 0.3}},
      {"update-installing", phase::Installing{release}},
      {"update-failed", phase::Failed{"업데이트 실패: 설치된 번들에서 실행 중이 아니어서 교체할 수 "
                                      "없습니다 (bundle.json 없음)."}},
      {"update-package-managed",
       phase::Failed{"이 설치는 패키지 관리자(apt)가 업데이트합니다 — apt로 업데이트하세요"}},
  };
  for (const auto& [name, p] : phases) {
    State s{name, "C2", {{codex}, {{"C2", codexSnap}}}};
    s.data.updatePhase = p;
    s.data.currentVersionText = "1.3.0";
    out.push_back(s);
  }
  State error{"last-error", "C1", {{claude, codex}, {{"C1", claudeSnap}}}};
  error.data.lastError =
      "gjc: database disk image is malformed / grok: unable to open database file";
  error.data.lastRefresh = now - minutes(1);
  out.push_back(error);
  State failed{"write-failure", "C1", {{claude}, {{"C1", claudeSnap}}}};
  failed.data.writeFailure =
      WriteProblems::Failure{WriteProblems::Kind::settings, "/home/user/.config/Brimvale"};
  out.push_back(failed);
  State keptAside{"settings-kept-aside", std::nullopt, {}};
  keptAside.data.settingsKeptAside = "/home/user/.config/Brimvale/defaults.json.unreadable";
  out.push_back(keptAside);
  return out;
}

// The statistics window's states.
struct StatsState {
  std::string name;
  std::optional<std::string> connectionID;
  bool combined = false;
  LifetimeStatsData data;
};

// A history of exactly `span` days up to today (both ends used), with the
// figures of sampleSnapshot scaled.
UsageSnapshot statsSnapshot(Time now, const char* provider, int span, double scale) {
  UsageSnapshot s = sampleSnapshot(now, provider, span);
  const CivilDate today = localDate(now);
  const auto key = [&](int ago) {
    return dayKey(startOfLocalDay(civilFromDays(daysFromCivil(today) - ago)));
  };
  if (s.days.front().date != key(span - 1))
    s.days.insert(s.days.begin(), {key(span - 1), 1.0, 90000, 3});
  if (s.days.back().date != key(0)) s.days.push_back({key(0), 2.0, 180000, 6});
  s.totalCost = 0;
  s.totalTokens = s.totalMessages = 0;
  for (DayUsage& d : s.days) {
    d.cost *= scale / 14;
    d.tokens = static_cast<int64_t>(static_cast<double>(d.tokens) * scale / 14);
    s.totalCost += d.cost;
    s.totalTokens += d.tokens;
    s.totalMessages += d.messages;
  }
  s.todayCost = s.days.back().cost;
  s.todayTokens = s.days.back().tokens;
  return s;
}

std::vector<StatsState> statsStates(Time now) {
  std::vector<StatsState> out;
  const AIConnection claude = connection("C1", SourceKind::claudeCode, "Claude Code", "D97757");
  const AIConnection gjc = connection("C5", SourceKind::gjc, "GJC", "7F5AF0");
  const AIConnection codex = connection("C2", SourceKind::codex, "Codex", "10A37F");
  const AIConnection gemini = connection("C6", SourceKind::gemini, "Gemini CLI", "4285F4");

  out.push_back({"no-connection", std::nullopt, false, {}});
  // The statistics window compares the plans the user named.
  const auto planned = [](AIConnection c) {
    c.planKey = plansFor(c.source).front().key;
    return c;
  };

  UsageSnapshot geminiSnap = statsSnapshot(now, "google", 61, 3);
  geminiSnap.models = {{"gemini-2.5-pro", "Gemini 2.5 Pro", geminiSnap.totalCost * 0.8,
                        geminiSnap.totalTokens * 4 / 5, 310},
                       {"gemini-2.5-flash", "Gemini 2.5 Flash", geminiSnap.totalCost * 0.2,
                        geminiSnap.totalTokens / 5, 120}};
  out.push_back({"one-connection-61-days", "C6", false, {{planned(gemini)}, {{"C6", geminiSnap}}}});
  out.push_back({"no-plan", "C6", false, {{gemini}, {{"C6", geminiSnap}}}});

  UsageSnapshot claudeSnap = statsSnapshot(now, "anthropic", 400, 14);
  UsageSnapshot gjcSnap = statsSnapshot(now, "anthropic", 120, 4);
  UsageSnapshot codexSnap = statsSnapshot(now, "openai", 200, 6);
  UsageSnapshot combined = claudeSnap;
  combined.totalCost += gjcSnap.totalCost + codexSnap.totalCost;
  combined.totalTokens += gjcSnap.totalTokens + codexSnap.totalTokens;
  combined.totalMessages += gjcSnap.totalMessages + codexSnap.totalMessages;
  combined.models.push_back(
      {"gpt-5-codex", "GPT 5 Codex", codexSnap.totalCost, codexSnap.totalTokens, 2200});
  // A model no named price row knows: marked as priced by the catch-all row.
  combined.models.push_back({"kimi-k2-instruct", "Kimi K2 Instruct", 3.4, 1'200'000, 96, true});
  out.push_back({"combined",
                 std::nullopt,
                 true,
                 {{planned(claude), planned(gjc), planned(codex)},
                  {{"C1", claudeSnap}, {"C5", gjcSnap}, {"C2", codexSnap}},
                  combined}});

  UsageSnapshot shortSnap = statsSnapshot(now, "openai", 10, 8);
  shortSnap.models = {
      {"gpt-5-codex", "GPT 5 Codex", shortSnap.totalCost, shortSnap.totalTokens, 180}};
  out.push_back({"ten-days", "C2", false, {{planned(codex)}, {{"C2", shortSnap}}}});
  return out;
}

bool save(const QImage& image, const std::filesystem::path& path) {
  if (!image.save(QString::fromStdString(path.string()))) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

QImage grab(QWidget& widget, const QPalette& palette, QSize size = {}) {
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  QApplication::processEvents();
  widget.resize(size.isValid() ? size : widget.sizeHint());
  QApplication::processEvents();
  QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(palette.color(QPalette::Window));
  widget.render(&image);
  return image;
}

// The popover's scrolling content at its whole height.
QImage grabContent(PopoverView& view, const QPalette& palette) {
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.show();
  QApplication::processEvents();
  QWidget* content = view.currentPage()->widget();
  // Twice: wrapping notes claim their height once they know their width.
  for (int pass = 0; pass < 2; ++pass) {
    const int height = std::max(content->layout()->totalHeightForWidth(PopoverView::kWidth),
                                content->minimumSizeHint().height());
    content->resize(PopoverView::kWidth, height);
    QApplication::processEvents();
  }
  QImage image(content->size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(palette.color(QPalette::Window));
  content->render(&image);
  return image;
}

class NoBrowser : public UrlOpener {
 public:
  bool open(const std::string&) override { return true; }
};

// A desktop where no browser can be started.
class MissingBrowser : public UrlOpener {
 public:
  bool open(const std::string&) override { return false; }
};

// The panels in their states, drawn into out with the scheme's suffix.
bool drawPanels(const std::filesystem::path& out, const std::string& scheme,
                const QPalette& palette, Time now) {
  const std::filesystem::path home = out / "viewsheet-home";
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  std::filesystem::create_directories(home / ".claude/projects", ec);
  UserDefaults defaults((home / "defaults.json").string());
  IconStore icons(SnapshotIO::directory(home.string()));
  ManualMainLoop loop;
  ManualExecutor background;
  NoBrowser browser;
  AccountAuth::Dependencies deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.opener = &browser;
  deps.home = home.string();
  deps.port = 0;
  AccountAuth account(deps);

  auto context = [&] {
    PopoverView::Context c{&defaults, [now] { return now; }};
    c.icons = &icons;
    c.account = &account;
    c.home = home.string();
    c.loginItem = {[] { return true; }, [](bool wish) { return wish; }};
    c.paintGlyph = [](QPainter& painter, const GlyphPreview& g) {
      MenuBarGlyph{g.style, g.provider, g.size, g.color, g.photo}.paint(painter);
    };
    return c;
  };
  AIConnection claude = connection("C1", SourceKind::claudeCode, "Claude Code", "D97757");
  claude.iconKey = "photo";
  claude.planKey = "claudeMax";
  const AIConnection codex = connection("C2", SourceKind::codex, "Codex", "10A37F");
  PopoverData data{{claude, codex}, {{"C1", sampleSnapshot(now, "anthropic", 200)}}};
  data.updatePhase = phase::Checking{};
  data.currentVersionText = "1.3.0";

  bool ok = true;
  {
    PopoverView view("C1", data, context());
    view.setShowSettings(true);
    ok &= save(grabContent(view, palette), out / ("panels-settings-" + scheme + ".png"));
    // The whole popover on its settings page, as it opens (at the top).
    ok &= save(grab(view, palette), out / ("popover-settings-page-" + scheme + ".png"));
  }
  {
    // A build tree: no checks at all.
    PopoverData dev = data;
    dev.updatePhase = phase::Idle{};
    dev.currentVersionText = "0";
    dev.developmentBuild = true;
    PopoverView view("C2", dev, context());
    view.setShowSettings(true);
    ok &= save(grabContent(view, palette), out / ("panels-development-build-" + scheme + ".png"));
  }
  {
    // A check the user asked for found no network; an earlier one succeeded.
    PopoverData offline = data;
    offline.updatePhase = phase::Failed{"업데이트 확인 실패: 설치 페이지 응답이 없습니다"};
    offline.lastUpdateCheck = now - hours(7);
    PopoverView view("C2", offline, context());
    view.setShowSettings(true);
    ok &= save(grabContent(view, palette), out / ("panels-check-failed-" + scheme + ".png"));
  }
  {
    // No browser could be started: the address to copy and the code field.
    MissingBrowser missing;
    AccountAuth::Dependencies noBrowser = deps;
    noBrowser.opener = &missing;
    AccountAuth lonely(noBrowser);
    PopoverView::Context c = context();
    c.account = &lonely;
    PopoverData shown = data;
    shown.updatePhase = phase::UpToDate{};
    shown.browserFailed = true;
    PopoverView view("C2", shown, c);
    view.setShowSettings(true);
    view.controller().beginLogin();
    loop.runPending();
    view.setData(shown);
    QApplication::processEvents();
    ok &= save(grabContent(view, palette), out / ("panels-login-no-browser-" + scheme + ".png"));
  }
  {
    // Waiting for the browser, a later check that found nothing, a second tool.
    data.updatePhase = phase::UpToDate{};
    claude.iconKey = "auto";
    data.connections[0] = claude;
    PopoverView view("C1", data, context());
    view.setShowSettings(true);
    view.controller().beginLogin();
    loop.runPending();
    QApplication::processEvents();
    ok &= save(grabContent(view, palette), out / ("panels-login-waiting-" + scheme + ".png"));
  }
  {
    // The listener could not open: the paste field, after a refused code.
    const int port = account.server().port();
    AccountAuth::Dependencies held = deps;
    held.port = port > 0 ? port : 1;
    AccountAuth fallback(held);
    PopoverView::Context c = context();
    c.account = &fallback;
    PopoverView view("C2", data, c);
    view.setShowSettings(true);
    view.controller().beginLogin();
    view.setLoginCode("abc#wrong");
    view.controller().completeLogin();
    for (int i = 0; i < 20 && view.login().busy; ++i) {
      loop.runPending();
      background.runOne();
      QApplication::processEvents();
    }
    ok &= save(grabContent(view, palette), out / ("panels-paste-code-" + scheme + ".png"));
  }
  {
    PopoverView view(std::nullopt, {}, context());
    ok &= save(grabContent(view, palette), out / ("panels-first-launch-" + scheme + ".png"));
  }
  std::filesystem::remove_all(home, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // An option is never taken for the folder to write into.
  if (argc != 2 || argv[1][0] == '-') {
    const bool help =
        argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    std::fprintf(help ? stdout : stderr, "usage: brimvale-viewsheet OUTDIR\n");
    return help ? 0 : 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  QApplication::setStyle(QStyleFactory::create("Fusion"));

  const Time now = startOfLocalDay(CivilDate{2026, 3, 5}) + hours(14) + minutes(30);
  const std::filesystem::path defaultsPath = out / "viewsheet-defaults.json";
  bool ok = true;
  for (bool dark : {false, true}) {
    const QPalette palette = makePalette(dark);
    QApplication::setPalette(palette);
    const std::string scheme = dark ? "dark" : "light";
    for (const State& state : states(now)) {
      UserDefaults defaults(defaultsPath.string());
      defaults.set(PopoverView::kUnitKey, state.unit);
      PopoverView view(state.connectionID, state.data, {&defaults, [now] { return now; }});
      ok &= save(grab(view, palette), out / ("popover-" + state.name + "-" + scheme + ".png"));
    }
    ok &= drawPanels(out, scheme, palette, now);
    const UsageSnapshot history = sampleSnapshot(now, "anthropic", 400);
    for (int weeks : {1, 24, 53}) {
      HeatmapView heatmap(history.dayMap(), {.weeks = weeks, .cellSize = 10.5, .spacing = 3});
      heatmap.setClock([now] { return now; });
      heatmap.setAutoFillBackground(true);
      ok &= save(grab(heatmap, palette),
                 out / ("heatmap-" + std::to_string(weeks) + "w-" + scheme + ".png"));
    }
  }
  // The statistics window at its opening size, at its smallest, and the
  // whole scrolling content.
  for (bool dark : {false, true}) {
    const QPalette palette = makePalette(dark);
    QApplication::setPalette(palette);
    const std::string scheme = dark ? "dark" : "light";
    for (const StatsState& state : statsStates(now)) {
      const std::string base = "stats-" + state.name + "-" + scheme;
      LifetimeStatsView window(state.connectionID, state.combined, state.data,
                               {[now] { return now; }});
      ok &= save(grab(window, palette, QSize(560, 640)), out / (base + ".png"));
      ok &= save(grab(window, palette, QSize(480, 420)), out / (base + "-smallest.png"));
      const int contentHeight = window.findChild<QScrollArea*>()->widget()->sizeHint().height();
      ok &= save(grab(window, palette, QSize(560, contentHeight)), out / (base + "-full.png"));
    }
  }
  std::filesystem::remove(defaultsPath, ec);
  return ok ? 0 : 1;
}
