// The real programs as a logout meets them: each termination signal ends
// brimvale and brimvale-widgets (with widgets placed) with status 0 and
// leaves every file they keep whole; a --home that is no folder is refused.

#include <signal.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "gui_support/wait.h"
#include "model/snapshot_io.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "support/test_env.h"
#include "widget/widget_host.h"
#include "widget/widget_placements.h"

namespace brimvale {
namespace {

using namespace std::chrono_literals;

// Offscreen, with the temporary folder as the whole home: nothing of the
// machine's own settings is read or written.
QProcessEnvironment environmentFor(const std::string& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", QString::fromStdString(home));
  env.remove("XDG_CONFIG_HOME");
  env.remove("XDG_DATA_HOME");
  return env;
}

// Whether the process has its handler for sig in place (/proc's SigCgt mask).
bool catches(qint64 pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("SigCgt:")) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (sig - 1)) & 1;
    }
  return false;
}

struct Ending {
  bool finished = false;
  QProcess::ExitStatus how = QProcess::CrashExit;
  int code = -1;
  std::string err;
};

// Sends sig once the program is up (ready() holds) and waits for its end.
Ending endWith(QProcess& program, int sig, const std::function<bool()>& ready) {
  Ending e;
  if (!program.waitForStarted(10000)) return e;
  const bool up =
      test::processEventsUntil([&] { return catches(program.processId(), sig) && ready(); });
  EXPECT_TRUE(up) << "the program did not come up";
  ::kill(static_cast<pid_t>(program.processId()), sig);
  e.finished = program.waitForFinished(20000);
  if (!e.finished) {
    program.kill();
    program.waitForFinished();
  }
  e.how = program.exitStatus();
  e.code = program.exitCode();
  e.err = program.readAllStandardError().toStdString();
  return e;
}

const char* nameOf(int sig) {
  return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
}

TEST(ProgramEnd, TheWidgetHostEndsCleanlyOnEachSignalWithWidgetsPlaced) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(nameOf(sig));
    test::TempDir home;
    const std::vector<PlacedWidget> placed{{"summary", WidgetFamily::medium, 40, 40, {}},
                                           {"session", WidgetFamily::small, 40, 260, {}},
                                           {"contribution", WidgetFamily::medium, 260, 260, {}}};
    ASSERT_TRUE(WidgetPlacements::save(home.path(), placed));
    QProcess host;
    host.setProcessEnvironment(environmentFor(home.path()));
    host.start(BRIMVALE_WIDGETS_PATH, {});
    // The host answers later starts once its loop runs with the widgets shown.
    const Ending e = endWith(
        host, sig, [&] { return WidgetHost::sendToRunningHost(home.path(), {"--restore"}); });
    EXPECT_TRUE(e.finished);
    EXPECT_EQ(e.how, QProcess::NormalExit) << e.err;
    EXPECT_EQ(e.code, 0) << e.err;
    // The places are all still there, in a file that reads whole.
    EXPECT_EQ(WidgetPlacements::load(home.path()), placed);
    const auto text = readWholeFile(paths::widgetsFile(home.path()));
    ASSERT_TRUE(text);
    EXPECT_FALSE(nlohmann::json::parse(*text, nullptr, false).is_discarded());
  }
}

TEST(ProgramEnd, TheApplicationEndsCleanlyOnEachSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(nameOf(sig));
    test::TempDir home;
    // A connected tool with one record, so a refresh runs and writes the
    // exchange files.
    home.write(".config/Brimvale/defaults.json",
               R"({"aiConnections":[{"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF",)"
               R"("source":"claudeCode","name":"Claude Code","colorHex":"D97757",)"
               R"("metricKey":"session","iconKey":"auto"}]})");
    home.write(".claude/projects/p/s.jsonl",
               R"({"type":"assistant","timestamp":"2026-06-10T11:00:00Z","message":{"id":"m1",)"
               R"("model":"claude-sonnet-4-5","usage":{"input_tokens":10,"output_tokens":20}}})"
               "\n");
    QProcess app;
    app.setProcessEnvironment(environmentFor(home.path()));
    app.start(BRIMVALE_APP_PATH, {});
    const std::string payload = paths::exchangeFolder(home.path()) + "/widget-data.json";
    const Ending e = endWith(app, sig, [&] { return readWholeFile(payload).has_value(); });
    EXPECT_TRUE(e.finished);
    EXPECT_EQ(e.how, QProcess::NormalExit) << e.err;
    EXPECT_EQ(e.code, 0) << e.err;
    for (const std::string& file : {payload, paths::exchangeFolder(home.path()) + "/snapshot.json",
                                    paths::defaultsFile(home.path())}) {
      SCOPED_TRACE(file);
      const auto text = readWholeFile(file);
      ASSERT_TRUE(text);
      EXPECT_FALSE(nlohmann::json::parse(*text, nullptr, false).is_discarded());
    }
  }
}

TEST(ProgramEnd, AHomeThatIsNoFolderIsRefusedByEveryProgram) {
  test::TempDir dir;
  const std::string file = dir.write("a-file", "x");
  const std::string missing = dir / "missing";
  struct Case {
    const char* program;
    QStringList args;
  };
  for (const std::string& home : {file, missing}) {
    const QString h = QString::fromStdString(home);
    const Case cases[] = {
        {BRIMVALE_APP_PATH, {"--home", h}},
        {BRIMVALE_WIDGETS_PATH, {"--home", h}},
        {BRIMVALE_WIDGETS_PATH,
         {"--home", h, "--render", "summary", "--size", "small", "--out",
          QString::fromStdString(dir / "w.png")}},
        {BRIMVALE_CLI_PATH, {"--home", h}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
      QProcess p;
      p.setProcessEnvironment(environmentFor(dir.path()));
      p.start(c.program, c.args);
      ASSERT_TRUE(p.waitForFinished(30000));
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p.exitCode(), 2);
      const std::string err = p.readAllStandardError().toStdString();
      EXPECT_NE(err.find("--home '" + home + "' " +
                         (home == file ? "is not a folder" : "does not exist")),
                std::string::npos)
          << err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "w.png"));
}

}  // namespace
}  // namespace brimvale
