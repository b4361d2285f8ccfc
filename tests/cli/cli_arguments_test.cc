// brimvale-cli's command line: wrong arguments are refused with exit status 2
// and a message naming them; help and version answer with 0; options may
// stand before or after the command.

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

// Runs the built brimvale-cli with args, prepending the binary's path as the first argument, and
// adds the given variables to its environment.
test::ProcessResult cli(std::vector<std::string> args,
                        const std::map<std::string, std::string>& env = {}) {
  args.insert(args.begin(), test::cliPath());
  return test::runProcess(args, env);
}

TEST(CliArguments, WrongArgumentsExitTwoNamingTheArgument) {
  test::TempDir home;
  const std::string file = home.write("a-file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the text the message must contain
  };
  // Each case pairs a command line with text its error must contain: unknown commands and values
  // are quoted, a missing option value names the option, and impossible dates such as month 13 or
  // 31 June are refused.
  const Case cases[] = {
      {{"frobnicate"}, "'frobnicate'"},
      {{"--home", home.path(), "dayly"}, "'dayly'"},
      {{"daily", "extra"}, "'extra'"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"--source", "chatgpt"}, "'chatgpt'"},
      {{"daily", "--source"}, "--source"},
      {{"--home"}, "--home"},
      {{"--home", file}, "is not a folder"},
      {{"blocks", "--home", home / "missing"}, "does not exist"},
      {{"--now", "yesterday"}, "'yesterday'"},
      {{"report", "--now"}, "--now"},
      {{"daily", "--since", "2025-13-01"}, "'2025-13-01'"},
      {{"daily", "--since", "2025-06-31"}, "'2025-06-31'"},
      {{"weekly", "--until", "June"}, "'June'"},
      {{"monthly", "--until"}, "--until"},
      {{"daily", "--since", "2025-06-10", "--until", "2025-06-01"}, "--since 2025-06-10"},
      {{"--since", "2025-06-01"}, "--since does not apply to report"},
      {{"statusline", "--until", "2025-06-01"}, "--until does not apply"},
      {{"blocks", "--breakdown"}, "--breakdown does not apply to blocks"},
  };
  for (const Case& c : cases) {
    auto r = cli(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << shown << "\n" << r.err;
    // A refusal must leave standard output empty; only standard error carries the message.
    EXPECT_TRUE(r.out.empty()) << shown << "\n" << r.out;
  }
  // An unknown tool is answered with the names that are accepted.
  auto r = cli({"--source", "chatgpt"});
  // The refused source must also list every accepted tool name in its message.
  for (const char* name : {"claude", "codex", "gemini", "gjc", "cursor", "grok"})
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
}

TEST(CliArguments, HelpAndVersionAnswerOnStandardOutput) {
  auto help = cli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command :
       {"report", "daily", "weekly", "monthly", "blocks", "models", "statusline", "account"})
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  EXPECT_EQ(cli({"-h"}).out, help.out);

  // A command's help, asked before or after it, whatever else is on the line.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"daily", "--help"}, {"--help", "daily"}, {"-h", "daily", "--source", "codex"}}) {
    auto r = cli(args);
    EXPECT_EQ(r.exitCode, 0);
    // rfind starting at 0 checks only for a prefix: the command's usage line must open the output.
    EXPECT_EQ(r.out.rfind("usage: brimvale-cli daily", 0), 0u) << r.out;
  }
  auto account = cli({"account", "-h"});
  EXPECT_EQ(account.exitCode, 0);
  EXPECT_NE(account.out.find("login|status|logout"), std::string::npos);

  auto version = cli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("brimvale-cli ", 0), 0u) << version.out;
  // The prefix "brimvale-cli " is 13 characters long, so index 13 is the first character of the
  // version, which must be a digit.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.out[13]))) << version.out;
  EXPECT_TRUE(version.err.empty());
}

TEST(CliArguments, GlobalOptionsMayStandBeforeTheCommand) {
  test::TempDir home;
  auto r = cli({"--home", home.path(), "account", "status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("not connected"), std::string::npos) << r.out;

  // The same report, the options on either side of the command.
  home.write(".gemini/tmp/h/chats/session-1.json", "{}");
  // --now is given once as --now=value and once as two arguments, so both spellings are covered
  // along with the order of the options.
  auto before = cli({"--offline", "--json", "--home", home.path(), "--now=2026-06-10", "daily"});
  auto after = cli({"daily", "--home", home.path(), "--now", "2026-06-10", "--offline", "--json"});
  EXPECT_EQ(before.exitCode, 0) << before.err;
  EXPECT_EQ(before.out, after.out);
  EXPECT_NE(before.out.find("\"source\": \"gemini\""), std::string::npos) << before.out;
}

// A plain date as --now is the end of that local day, and records after
// --now are left out of every report.
TEST(CliArguments, NowHidesLaterRecordsAndADateMeansTheEndOfThatDay) {
  test::TempDir home;
  auto reply = [](const char* id, const char* ts, int tokens) {
    return std::string(R"({"message":{"model":"claude-sonnet-4-5","id":")") + id +
           R"(","content":[],"usage":{"input_tokens":0,"output_tokens":)" +
           std::to_string(tokens) + R"(}},"type":"assistant","timestamp":")" + ts + "\"}\n";
  };
  // Berlin: 23:30 on the 10th, then 00:30 on the 11th.
  home.write(".claude/projects/p/s.jsonl", reply("a", "2026-06-10T21:30:00Z", 100) +
                                               reply("b", "2026-06-10T22:30:00Z", 20));
  // In June Berlin is two hours ahead of UTC, so the plain date means 23:59:59 local, 21:59:59Z,
  // which includes the 21:30Z record (100) but not the 22:30Z one; 21:29:59Z comes before both
  // (0); 00:30+02:00 equals 22:30Z and includes both (120).
  const std::pair<const char*, const char*> cases[] = {
      {"2026-06-10", "\"tokens\": 100"},
      {"2026-06-10T21:29:59Z", "\"tokens\": 0"},
      {"2026-06-11T00:30:00+02:00", "\"tokens\": 120"}};
  for (const auto& [now, total] : cases) {
    auto r = cli({"models", "--json", "--offline", "--source", "claude", "--home", home.path(),
                  "--now", now},
                 {{"TZ", "Europe/Berlin"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the text from the last "total" key onward is searched, so per-model figures earlier in
    // the output cannot satisfy the check.
    const std::string last = r.out.substr(r.out.rfind("\"total\""));
    EXPECT_NE(last.find(total), std::string::npos) << now << "\n" << last;
  }
}

TEST(CliArguments, EverydayToolNamesPickTheTool) {
  test::TempDir home;
  // Each spelling, including the capitalised and camel-case forms, must map to the raw source name
  // shown in the JSON output.
  const std::pair<const char*, const char*> names[] = {
      {"claude", "claudeCode"}, {"claude-code", "claudeCode"}, {"Claude", "claudeCode"},
      {"claudeCode", "claudeCode"}, {"codex", "codex"}, {"gemini", "gemini"},
      {"gjc", "gjc"}, {"cursor", "cursor"}, {"grok", "grok"}};
  for (const auto& [name, raw] : names) {
    // The home holds no records, so only the source name in the output is checked, not any
    // figures.
    auto r = cli({"models", "--json", "--offline", "--home", home.path(), "--source", name});
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_NE(r.out.find(std::string("\"source\": \"") + raw + "\""), std::string::npos)
        << name << "\n" << r.out;
  }
}

}  // namespace
}  // namespace brimvale
