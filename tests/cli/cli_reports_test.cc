// The reports on a home written by the benchmark's corpus generator, checked
// against what the generator wrote down: per-day tokens, the totals rows,
// months against days, blocks against the snapshot's session figures.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "model/snapshot_io.h"
#include "model/time_util.h"
#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using json = nlohmann::json;

// For each tool, the (unix seconds, tokens) pairs in the order the generator wrote them. This is a
// list, so repeated times are kept.
struct Expected {
  // tool ("claude"/"codex") -> unix seconds -> tokens, in the order written
  std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> records;
};

// One small corpus for the whole suite: writing it is the slow part.
class CliReports : public ::testing::Test {
 protected:
  // Builds one corpus with a fixed seed. The expect file sits next to the home directory, not
  // inside it, and is deleted once read. Each of its lines is read as tool, unix seconds and
  // tokens.
  static void SetUpTestSuite() {
    home_ = new test::TempDir();
    const std::string expectPath = home_->path() + "/../" +
                                   std::filesystem::path(home_->path()).filename().string() +
                                   ".expect";
    auto r = test::runProcess({BRIMVALE_CORPUS_PATH, "--home", home_->path(), "--claude-mib",
                               "6", "--codex-mib", "3", "--gemini-mib", "0", "--seed", "7",
                               "--expect", expectPath});
    // If generation fails, this returns before expected_ is set. SetUp then fails every test
    // through its null check.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expected_ = new Expected();
    std::ifstream in(expectPath);
    std::string tool;
    int64_t unix = 0, tokens = 0;
    while (in >> tool >> unix >> tokens) expected_->records[tool].push_back({unix, tokens});
    std::filesystem::remove(expectPath);
  }
  static void TearDownTestSuite() {
    delete home_;
    delete expected_;
    home_ = nullptr;
    expected_ = nullptr;
  }
  // At least 50 records per tool, so the per-day and total comparisons cannot pass on an empty or
  // tiny corpus.
  void SetUp() override {
    ASSERT_TRUE(home_ && expected_);
    ASSERT_GE(expected_->records["claude"].size(), 50u);
    ASSERT_GE(expected_->records["codex"].size(), 50u);
  }

  // Runs the CLI on the corpus, offline, both tools, in New York time.
  static test::ProcessResult run(std::vector<std::string> args) {
    // The fixed options come first and the test's arguments after them. New York time makes the
    // CLI's local days match expectedDays.
    std::vector<std::string> argv{test::cliPath(), "--home", home_->path(), "--offline",
                                  "--source", "claude", "--source", "codex"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProcess(argv, {{"TZ", "America/New_York"}});
  }
  // The exit-code check does not stop the test, so the output is still parsed and shown when the
  // check fails.
  static json runJson(std::vector<std::string> args) {
    args.push_back("--json");
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out);
  }

  // Per local day (New York) tokens of one tool's records at or before `until`.
  static std::map<std::string, int64_t> expectedDays(const std::string& tool, int64_t until) {
    // Sets New York time for this process too, so dayKey groups records into the same local days
    // as the CLI.
    test::ScopedTimeZone zone("America/New_York");
    std::map<std::string, int64_t> days;
    for (const auto& [unix, tokens] : expected_->records[tool])
      if (unix <= until) days[dayKey(Time(Seconds(unix)))] += tokens;
    return days;
  }
  // Gives 0 when the tool has no records.
  static int64_t lastRecord(const std::string& tool) {
    int64_t last = 0;
    for (const auto& [unix, tokens] : expected_->records[tool]) last = std::max(last, unix);
    return last;
  }

  static test::TempDir* home_;
  static Expected* expected_;
};
test::TempDir* CliReports::home_ = nullptr;
Expected* CliReports::expected_ = nullptr;

// Finds a report's entry by its source name. It throws when the entry is missing, so the test
// fails instead of reading an empty value.
const json& tool(const json& report, const std::string& source) {
  for (const auto& t : report.at("tools"))
    if (t.at("source") == source) return t;
  throw std::runtime_error("no tool " + source);
}

// A --now far after the corpus hides nothing. Each day's tokens must equal the generator's, each
// row's models must add up to the row, and the message count must equal the number of records.
TEST_F(CliReports, DailyTokensEqualTheGeneratorsAndTheTotalsAddUp) {
  const json daily = runJson({"daily", "--now", "2030-01-01T00:00:00Z"});
  int64_t allTokens = 0, allMessages = 0;
  for (const auto& [source, name] : {std::pair{"claudeCode", "claude"}, {"codex", "codex"}}) {
    const json& t = tool(daily, source);
    std::map<std::string, int64_t> days;
    int64_t tokens = 0, messages = 0;
    for (const auto& row : t.at("rows")) {
      days[row.at("period")] = row.at("tokens");
      tokens += row.at("tokens").get<int64_t>();
      messages += row.at("messages").get<int64_t>();
      int64_t modelTokens = 0;
      for (const auto& m : row.at("models")) modelTokens += m.at("tokens").get<int64_t>();
      EXPECT_EQ(modelTokens, row.at("tokens").get<int64_t>()) << row.dump();
    }
    EXPECT_EQ(days, expectedDays(name, INT64_MAX)) << source;
    EXPECT_EQ(t.at("total").at("tokens"), tokens);
    EXPECT_EQ(t.at("total").at("messages"), messages);
    EXPECT_EQ(messages, static_cast<int64_t>(expected_->records[name].size()));
    allTokens += tokens;
    allMessages += messages;
  }
  EXPECT_EQ(daily.at("total").at("tokens"), allTokens);
  EXPECT_EQ(daily.at("total").at("messages"), allMessages);

  // The table's totals row says the same.
  auto table = run({"daily", "--now", "2030-01-01T00:00:00Z"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  // "\nTotal " is 7 characters, so reading starts just after the label. The message count is taken
  // as the third field after it.
  const auto at = table.out.find("\nTotal ");
  ASSERT_NE(at, std::string::npos) << table.out;
  std::istringstream totals(table.out.substr(at + 7));
  std::string tools, word;
  int64_t messages = 0;
  totals >> tools >> word >> messages;
  EXPECT_EQ(messages, allMessages) << table.out.substr(at);
}

TEST_F(CliReports, MonthsAndWeeksAreSumsOfDays) {
  const json daily = runJson({"daily"});
  for (const char* report : {"monthly", "weekly"}) {
    const json periods = runJson({report});
    const bool monthly = std::string(report) == "monthly";
    for (const char* source : {"claudeCode", "codex"}) {
      std::map<std::string, std::pair<int64_t, double>> sums;
      for (const auto& row : tool(daily, source).at("rows")) {
        const std::string day = row.at("period");
        // The first seven characters of a YYYY-MM-DD day are its month key.
        std::string key = day.substr(0, 7);
        if (!monthly) {  // the Sunday on or before the day
          CivilDate d{std::stoi(day.substr(0, 4)), std::stoi(day.substr(5, 2)),
                      std::stoi(day.substr(8, 2))};
          int64_t n = daysFromCivil(d);
          // The offset is the day's distance back to Sunday: for a Wednesday it is 3, so the week
          // key is three days earlier. The outer +7 and %7 keep the offset from going negative.
          CivilDate sunday = civilFromDays(n - ((n + 4) % 7 + 7) % 7);
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", sunday.year, sunday.month, sunday.day);
          key = buf;
        }
        sums[key].first += row.at("tokens").get<int64_t>();
        sums[key].second += row.at("cost").get<double>();
      }
      const json& rows = tool(periods, source).at("rows");
      // An equal number of rows means no period is missing or extra before each one is checked.
      ASSERT_EQ(rows.size(), sums.size()) << report << " " << source;
      for (const auto& row : rows) {
        const auto& sum = sums.at(row.at("period"));
        EXPECT_EQ(row.at("tokens").get<int64_t>(), sum.first) << report << row.dump();
        // Costs are added up as doubles in a different order from the CLI's, so they are compared
        // with a tolerance.
        EXPECT_NEAR(row.at("cost").get<double>(), sum.second, 1e-6) << report << row.dump();
      }
      EXPECT_EQ(tool(periods, source).at("total"), tool(daily, source).at("total"));
    }
    EXPECT_EQ(periods.at("total").at("tokens"), daily.at("total").at("tokens"));
  }
}

// With --now in the middle of the records, later records are hidden from
// every report, and the blocks show the snapshot's session figures.
TEST_F(CliReports, BlocksShowTheSnapshotsSessionFiguresAsOfNow) {
  // A Claude record some weeks before the last one.
  int64_t cut = 0;
  // cut is the latest Claude record that is at least 20 days older than the newest one.
  for (const auto& [unix, tokens] : expected_->records["claude"])
    if (unix <= lastRecord("claude") - 86400 * 20) cut = std::max(cut, unix);
  ASSERT_GT(cut, 0);
  const std::string now = formatISO8601(Time(Seconds(cut + 60)));
  // With no subcommand, --json prints the widget payload, which is read here as a WidgetPayload.
  auto payloadRun = run({"--json", "--now", now});
  ASSERT_EQ(payloadRun.exitCode, 0) << payloadRun.err;
  const WidgetPayload payload = json::parse(payloadRun.out).get<WidgetPayload>();
  const json blocks = runJson({"blocks", "--now", now});

  for (const auto& [source, name] : {std::pair{"claudeCode", "claude"}, {"codex", "codex"}}) {
    const UsageSnapshot& s = payload.sources.at(source);
    int64_t expectedTokens = 0;
    for (const auto& [day, tokens] : expectedDays(name, cut + 60)) expectedTokens += tokens;
    EXPECT_EQ(s.totalTokens, expectedTokens) << source;

    int64_t maxTokens = 0, tokens = 0, activeTokens = 0;
    double maxCost = 0;
    int active = 0;
    std::string previousEnd;
    for (const auto& b : tool(blocks, source).at("blocks")) {
      tokens += b.at("tokens").get<int64_t>();
      // At most one block is active. Its start and tokens must be the snapshot's current session.
      // Finished blocks alone give the session maxima.
      if (b.at("active").get<bool>()) {
        ++active;
        activeTokens = b.at("tokens");
        EXPECT_EQ(b.at("start").get<std::string>(), formatISO8601(*s.sessionStart));
      } else {
        maxTokens = std::max(maxTokens, b.at("tokens").get<int64_t>());
        maxCost = std::max(maxCost, b.at("cost").get<double>());
      }
      // Blocks do not overlap; a gap is the time between them.
      if (!previousEnd.empty()) {
        // The gap is the next block's start minus the previous block's end, in whole seconds.
        const auto gap = *parseISO8601(b.at("start").get<std::string>()) - *parseISO8601(previousEnd);
        EXPECT_EQ(b.at("gapSeconds").get<int64_t>(), std::chrono::duration_cast<Seconds>(gap).count());
      }
      previousEnd = b.at("end");
    }
    EXPECT_EQ(tokens, s.totalTokens) << source;
    // value_or(-1) makes a missing figure differ from any token count or cost.
    EXPECT_EQ(maxTokens, s.sessionMaxTokens.value_or(-1)) << source;
    EXPECT_NEAR(maxCost, s.sessionMaxCost.value_or(-1), 1e-9) << source;
    EXPECT_EQ(active, s.sessionStart ? 1 : 0) << source;
    EXPECT_EQ(activeTokens, s.sessionTokens) << source;
  }
  // The cut lies a minute after a Claude record: its block is the current one.
  EXPECT_TRUE(payload.sources.at("claudeCode").sessionStart.has_value());
}

TEST_F(CliReports, SinceAndUntilKeepWholeLocalDays) {
  const auto claude = expectedDays("claude", INT64_MAX), codex = expectedDays("codex", INT64_MAX);
  std::set<std::string> all;
  for (const auto* days : {&claude, &codex})
    for (const auto& [day, tokens] : *days) all.insert(day);
  ASSERT_GE(all.size(), 4u);
  // since is the second-earliest day and until the second-latest, across both tools. YYYY-MM-DD
  // strings sort in date order, so the string comparison in within keeps the whole days between
  // them.
  const std::string since = *std::next(all.begin()), until = *std::prev(all.end(), 2);
  auto within = [&](const std::map<std::string, int64_t>& days) {
    std::map<std::string, int64_t> kept;
    for (const auto& [day, tokens] : days)
      if (day >= since && day <= until) kept[day] = tokens;
    return kept;
  };

  const json daily = runJson({"daily", "--since", since, "--until", until});
  EXPECT_EQ(daily.at("since"), since);
  EXPECT_EQ(daily.at("until"), until);
  // --since before the subcommand and --until after it must both take effect.
  const json models = runJson({"--since", since, "models", "--until", until});
  for (const auto& [source, expected] :
       {std::pair{"claudeCode", within(claude)}, {"codex", within(codex)}}) {
    std::map<std::string, int64_t> days;
    for (const auto& row : tool(daily, source).at("rows")) days[row.at("period")] = row.at("tokens");
    EXPECT_EQ(days, expected) << source;
    int64_t sum = 0;
    for (const auto& [day, tokens] : expected) sum += tokens;
    EXPECT_EQ(tool(models, source).at("total").at("tokens"), sum) << source;
  }
}

// Tables fit 80 columns, and the terminal's width when that is narrower;
// without a terminal there are no colour codes.
TEST_F(CliReports, TablesFitTheWidth) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), one per character. That
  // equals the column count only for characters one column wide.
  auto displayWidth = [](const std::string& line) {
    size_t n = 0;
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;  // the tables' texts are narrow
    return n;
  };
  // The empty string sets no COLUMNS, so the limit is 80.
  for (const char* columns : {"", "50", "40"}) {
    for (const char* report : {"daily", "blocks", "models", "weekly"}) {
      std::vector<std::string> args{report};
      // Only daily and weekly, picked by their first letter, get --breakdown.
      if (report[0] == 'd' || report[0] == 'w') args.push_back("--breakdown");
      std::map<std::string, std::string> env{{"TZ", "UTC"}};
      if (*columns) env["COLUMNS"] = columns;
      std::vector<std::string> argv{test::cliPath(), "--home", home_->path(), "--offline"};
      argv.insert(argv.end(), args.begin(), args.end());
      // Output is captured, not shown on a terminal, so no escape byte may appear.
      auto r = test::runProcess(argv, env);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const size_t limit = *columns ? std::stoul(columns) : 80;
      std::istringstream lines(r.out);
      std::string line;
      size_t count = 0;
      while (std::getline(lines, line)) {
        ++count;
        EXPECT_LE(displayWidth(line), limit) << report << " at " << limit << ": " << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos);
      }
      // At least four lines, so empty output cannot pass the width checks.
      EXPECT_GE(count, 4u) << r.out;
    }
  }
}

}  // namespace
}  // namespace brimvale
