// brimvale-cli statusline: one line from the exchange files while they are
// fresh, else from the records; the hook's JSON on standard input is used
// when it is readable and ignored otherwise.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "model/formatting.h"
#include "model/snapshot_io.h"
#include "platform/paths.h"
#include "support/run_process.h"
#include "support/test_env.h"

extern char** environ;

namespace brimvale {
namespace {

size_t lineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

test::ProcessResult statusline(const test::TempDir& home, std::vector<std::string> args,
                               const std::string& input = "") {
  std::vector<std::string> argv{test::cliPath(), "statusline", "--home", home.path(), "--offline"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runProcess(argv, {}, input);
}

// A payload as the tray application writes it, for Claude Code, one hour into
// a session that is 42 % of its five-hour limit.
void writeExchange(const test::TempDir& home, Time now) {
  UsageSnapshot s;
  s.generatedAt = now;
  s.todayCost = 12.34;
  s.sessionTokens = 600000;
  s.sessionStart = now - std::chrono::minutes(60);
  s.sessionEnd = *s.sessionStart + std::chrono::hours(5);
  s.sessionMaxCost = 30;
  s.provider = "claude";
  s.limits = std::vector<LimitWindow>{
      {"5h", "Session", 0.42, now + std::chrono::minutes(125) + Seconds(30), now}};
  WidgetPayload payload;
  payload.combined = s;
  payload.sources["claudeCode"] = s;
  payload.names["claudeCode"] = "Claude Code";
  home.write(".local/share/Brimvale/widget-data.json", SnapshotIO::encodePayload(payload));
}

void age(const std::string& path, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(CliStatusline, FreshExchangeFilesGiveTheLineWithoutReadingRecords) {
  test::TempDir home;
  writeExchange(home, Clock::now());
  auto r = statusline(home, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lineCount(r.out), 1u) << r.out;
  EXPECT_LT(r.out.size(), 120u);
  EXPECT_EQ(r.out.rfind("Claude Code", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("session 42% of limit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("resets in 2시간 5분"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("today $12.3"), std::string::npos) << r.out;
  // The files keep no events: the block's average, 600 K over an hour.
  EXPECT_NE(r.out.find("10.0K tok/min"), std::string::npos) << r.out;

  auto asJson = nlohmann::json::parse(statusline(home, {"--json"}).out);
  EXPECT_EQ(asJson.at("sessionFraction"), 0.42);
  EXPECT_EQ(asJson.at("sessionAgainst"), "limit");
  EXPECT_EQ(asJson.at("from"), "exchange");
  EXPECT_NEAR(asJson.at("tokensPerMinute").get<double>(), 10000, 100);

  // The hook's JSON names the model; anything else on standard input is ignored.
  auto hooked = statusline(
      home, {}, R"({"session_id":"x","model":{"id":"claude-opus-4-8","display_name":"Opus 4.8"}})");
  EXPECT_EQ(hooked.out.rfind("Opus 4.8 \u00b7 Claude Code \u2502 session 42%", 0), 0u)
      << hooked.out;
  for (const char* junk : {"not json", "[1,2]", R"({"model":{"display_name":7}})"}) {
    auto ignored = statusline(home, {}, junk);
    EXPECT_EQ(ignored.exitCode, 0);
    EXPECT_EQ(ignored.out.rfind("Claude Code \u2502", 0), 0u) << junk << ": " << ignored.out;
  }
}

TEST(CliStatusline, StaleExchangeFilesAreNotUsed) {
  test::TempDir home;
  writeExchange(home, Clock::now());
  age(home / ".local/share/Brimvale/widget-data.json", 120);
  auto r = statusline(home, {});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // No records in this home.
  EXPECT_EQ(r.out, "Claude Code \u2502 session \u2014 \u2502 today $0.00\n");
}

std::string claudeReply(int id, Time ts, int64_t outputTokens) {
  return R"({"message":{"model":"claude-sonnet-4-5","id":"msg_)" + std::to_string(id) +
         R"(","content":[],"usage":{"input_tokens":0,"output_tokens":)" +
         std::to_string(outputTokens) + R"(}},"type":"assistant","timestamp":")" +
         formatISO8601(ts) + "\"}\n";
}

// From the records: the session against the best earlier one, and the burn
// rate of the last half hour of the current block.
TEST(CliStatusline, RecordsGiveTheSessionAgainstTheBestAndTheRecentBurnRate) {
  test::TempDir home;
  const Time now = *parseISO8601("2026-03-05T15:40:00Z");
  using std::chrono::minutes;
  home.write(".claude/projects/p/s.jsonl",
             claudeReply(1, now - std::chrono::hours(50), 40000) +  // an earlier block
                 claudeReply(2, now - minutes(150), 5000) +         // opens the current block
                 claudeReply(3, now - minutes(20), 3000) + claudeReply(4, now - minutes(5), 3000) +
                 claudeReply(5, now + minutes(5), 90000));  // after --now: hidden
  // An old exchange file must not matter with a fixed --now.
  writeExchange(home, Clock::now());

  auto r = statusline(home, {"--now", formatISO8601(now)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto payloadRun = test::runProcess({test::cliPath(), "--json", "--home", home.path(), "--offline",
                                      "--source", "claude", "--now", formatISO8601(now)});
  const UsageSnapshot s =
      nlohmann::json::parse(payloadRun.out).get<WidgetPayload>().sources.at("claudeCode");
  ASSERT_EQ(s.sessionTokens, 11000);
  ASSERT_GT(*s.sessionMaxCost, 0);
  const std::string expected = "Claude Code \u2502 session " +
                               fmtPercent(s.sessionCost / *s.sessionMaxCost) +
                               " of best, resets in " + fmtRemaining(*s.sessionEnd, now) +
                               " \u2502 today " + fmtCost(s.todayCost) + " \u2502 200 tok/min\n";
  EXPECT_EQ(r.out, expected);
}

// A run whose standard input is the read end of a pipe this test keeps
// open (after writing `written` into it) or a file, and whose end is waited
// for by a generous watchdog: a program still running after it is killed
// and the run counts as not finished.
struct WatchedRun {
  bool finished = false;
  int exitCode = -1;
  std::string out, err;
  long maxResidentKiB = 0;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

WatchedRun runWatched(const test::TempDir& scratch, const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const std::string& written,
                      const std::string& stdinFile = "") {
  constexpr auto kWatchdog = std::chrono::seconds(60);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFile.empty())
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
  const std::string outPath = scratch / "out", errPath = scratch / "err";
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  WatchedRun run;
  if (spawned == 0) {
    if (!written.empty()) (void)!::write(pipeFds[1], written.data(), written.size());
    const auto until = std::chrono::steady_clock::now() + kWatchdog;
    int status = 0;
    rusage usage{};
    while (true) {
      const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) {
        run.finished = true;
        break;
      }
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.exitCode = run.finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKiB = usage.ru_maxrss;
  }
  ::close(pipeFds[1]);  // only now: the writer kept its end open all along
  run.out = fileText(outPath);
  run.err = fileText(errPath);
  return run;
}

// Claude Code may keep its end of the pipe open, or write slowly: the line
// comes anyway, with what arrived in time.
TEST(CliStatusline, APipeKeptOpenNeverHoldsTheLineBack) {
  test::TempDir home, scratch;
  writeExchange(home, Clock::now());
  struct Case {
    const char* name;
    std::string written;
    std::string starts;  // the line begins so
  } cases[] = {
      {"a whole object", R"({"session_id":"x","model":{"display_name":"Opus 4.8"}})",
       "Opus 4.8 \u00b7 Claude Code \u2502 session 42%"},
      {"a whole object and a line end", "{\"model\":{\"display_name\":\"Opus 4.8\"}}\n",
       "Opus 4.8 \u00b7 Claude Code \u2502"},
      {"nothing", "", "Claude Code \u2502 session 42%"},
      {"half an object", R"({"model":{"display_name":"Opus)", "Claude Code \u2502 session 42%"},
      {"a name that would steer the terminal",
       R"({"model":{"display_name":"\u202eOpus\u001b[2J\u0085\u2028"}})",
       "Opus[2J \u00b7 Claude Code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WatchedRun run =
        runWatched(scratch, {test::cliPath(), "statusline", "--home", home.path(), "--offline"}, {},
                   c.written);
    ASSERT_TRUE(run.finished) << "still waiting for the pipe";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << run.out;
    EXPECT_EQ(lineCount(run.out), 1u) << run.out;
  }
}

// A listening socket that never accepts: a client would hang on it. After
// the run, a connection that reached it is still waiting to be accepted.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connectionsWaiting() {
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    int n = 0;
    for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(client);
    return n;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every service points at the silent server and every tool has what its
// probe needs to ask: the status line answers from the records without a
// single connection, and leaves the limits out.
TEST(CliStatusline, NeverOpensANetworkConnection) {
  test::TempDir home, config, scratch;
  SilentServer silent;
  nlohmann::json overrides;
  for (const char* member : {"anthropicAPI", "claudeWeb", "anthropicConsole", "cursorAPI",
                             "grokAPI", "updateFeed", "githubAPI"})
    overrides[member] = silent.url();
  const std::string endpoints = config.write("endpoints.json", overrides.dump());
  home.write(".claude/.credentials.json",
             R"({"claudeAiOauth":{"accessToken":"cc-token","expiresAt":4102444800000}})");
  home.write(".grok/auth.json", R"({"access_token":"grok-token"})");
  writeExchange(home, Clock::now());
  age(home / ".local/share/Brimvale/widget-data.json", 600);  // stale: the records answer
  for (const char* source : {"claude", "grok", "cursor", "codex"}) {
    SCOPED_TRACE(source);
    const WatchedRun run = runWatched(
        scratch, {test::cliPath(), "statusline", "--home", home.path(), "--source", source},
        {{"BRIMVALE_ENDPOINTS", endpoints}, {"XAI_API_KEY", "grok-key"}}, "", "/dev/null");
    ASSERT_TRUE(run.finished) << "waited for a server";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(" \u2502 today "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("of limit"), std::string::npos) << run.out;
    EXPECT_EQ(silent.connectionsWaiting(), 0);
  }
}

// Files of gigabytes where small ones belong: refused from their size, named
// on standard error, and the line still comes, in modest memory.
TEST(CliStatusline, HugeFilesAreRefusedUnreadInBoundedMemory) {
  // Reading any of these files whole takes more than 2 GiB. AddressSanitizer's
  // shadow memory alone adds a few hundred MiB to the program's size.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kLimitKiB = 1024 * 1024;
#else
  constexpr long kLimitKiB = 256 * 1024;
#endif
  constexpr off_t kHuge = off_t{2} << 30;
  const auto sparse = [](const std::string& path, const std::string& head) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::ftruncate(fd, kHuge), 0);
    ::close(fd);
  };
  struct Case {
    const char* name;
    const char* file;  // in the home; "stdin": the hook's input
    std::string says;  // on standard error ("": nothing in particular)
  } cases[] = {
      {"exchange file", ".local/share/Brimvale/widget-data.json",
       "widget-data.json is 2048.0 MiB, more than the 8.0 MiB it may hold; it is not read"},
      {"settings", ".config/Brimvale/defaults.json", "defaults.json is 2048.0 MiB"},
      {"hook input", "stdin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home, scratch;
    std::string input;
    if (std::string_view(c.file) == "stdin") {
      writeExchange(home, Clock::now());
      input = scratch / "input.json";
      sparse(input, R"({"model":{"display_name":")");
    } else {
      sparse(home / c.file, "{\"sources\":{\"claudeCode\":");
    }
    const WatchedRun run =
        runWatched(scratch, {test::cliPath(), "statusline", "--home", home.path(), "--offline"}, {},
                   "", input.empty() ? "/dev/null" : input);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Claude Code \u2502 session", 0), 0u) << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_LT(run.maxResidentKiB, kLimitKiB);
  }
}

}  // namespace
}  // namespace brimvale
