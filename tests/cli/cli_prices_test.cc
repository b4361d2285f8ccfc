// "prices" on a home of Claude Code and Codex records shaped like the real
// ones, with a prices.json that sets Opus 4.5's list price: every model is
// named with the row that priced it, the guesses are marked, and the reports
// price with the same rows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

using json = nlohmann::json;

// Each record ends with a newline, so several replies can be joined into one log file. Every reply
// has the same timestamp, and callers give each one its own id.
std::string claudeReply(const std::string& id, const std::string& model, const json& usage) {
  return json{{"type", "assistant"},
              {"timestamp", "2025-11-02T10:00:00Z"},
              {"message", {{"id", id}, {"model", model}, {"usage", usage}}}}
             .dump() +
         "\n";
}

// Like claudeReply, the newline lets a turn_context line and the token_count line after it be
// joined into one rollout.
std::string codexLine(const std::string& type, const json& payload) {
  return json{{"timestamp", "2025-11-02T10:00:00Z"}, {"type", type}, {"payload", payload}}.dump() +
         "\n";
}

class CliPrices : public ::testing::Test {
 protected:
  // Every record has one million input tokens and no output. So a model's cost is simply its input
  // price per million: 5 for Opus from the file row, 3 for Sonnet and for the unknown model, and
  // 1.25 for gpt-5.
  void SetUp() override {
    const json million = {{"input_tokens", 1000000}, {"output_tokens", 0}};
    home.write(".claude/projects/p/s.jsonl",
               claudeReply("m1", "claude-sonnet-4-5", million) +
                   claudeReply("m2", "mystery-model-7", million) +
                   claudeReply("m3", "claude-opus-4-5-20251101", million));
    // The Codex usage matches the Claude figures. The token_count event is priced under the gpt-5
    // model named by the turn_context line before it.
    const json usage = {{"input_tokens", 1000000},
                        {"cached_input_tokens", 0},
                        {"output_tokens", 0},
                        {"reasoning_output_tokens", 0},
                        {"total_tokens", 1000000}};
    home.write(
        ".codex/sessions/2025/11/02/rollout-a.jsonl",
        codexLine("turn_context", {{"model", "gpt-5"}}) +
            codexLine("event_msg",
                      {{"type", "token_count"},
                       {"info", {{"total_token_usage", usage}, {"last_token_usage", usage}}}}));
    // There are two rows. The first gives the opus-4-5 prices with a note. The second gives "free"
    // as an input price, which is not a number, so that row is skipped and gpt-5 keeps its
    // built-in row.
    prices = home.write(".config/Brimvale/prices.json",
                        R"([{"contains": "opus-4-5", "input": 5, "output": 25, "cacheRead": 0.5,
                             "cacheWrite": 6.25, "note": "list price"},
                            {"contains": "gpt-5", "input": "free"}])");
  }

  // The subcommand words come first, then the same home, clock, offline flag and two sources for
  // every call.
  test::ProcessResult run(std::vector<std::string> words) {
    std::vector<std::string> args = {test::cliPath()};
    args.insert(args.end(), words.begin(), words.end());
    for (const char* option : {"--home", home.path().c_str(), "--now", "2025-11-03T00:00:00Z",
                               "--offline", "--source", "claude", "--source", "codex"})
      args.push_back(option);
    return test::runProcess(args, {});
  }

  test::TempDir home;
  std::string prices;
};

TEST_F(CliPrices, ModelsNameTheRowThatPricedThem) {
  const auto result = run({"prices", "--models", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const json j = json::parse(result.out);
  // Maps each model to the label of its price row and whether it was priced only by the catch-all.
  std::map<std::string, std::pair<std::string, bool>> rows;
  for (const auto& m : j.at("models"))
    rows[m.at("model").get<std::string>()] = {m.at("priceRow"), m.at("catchAll")};
  using Row = std::pair<std::string, bool>;
  // Sonnet and the unknown model share the last built-in row. Only the unknown model is flagged,
  // because Sonnet is matched by name.
  EXPECT_EQ(rows, (std::map<std::string, Row>{
                      {"claude-opus-4-5-20251101", {"prices.json #1 contains \"opus-4-5\"", false}},
                      {"claude-sonnet-4-5", {"built-in: sonnet, and every other name", false}},
                      {"mystery-model-7", {"built-in: sonnet, and every other name", true}},
                      {"gpt-5", {"built-in: gpt | codex | o1* | o3* | o4*", false}},
                  }));
  // The row not understood is told once, naming the file and the row.
  EXPECT_EQ(result.err,
            prices + ": row 2 skipped: \"input\" is not a price (a number, 0 or more)\n")
      << result.err;

  const auto text = run({"prices", "--models", "--no-color"});
  ASSERT_EQ(text.exitCode, 0);
  for (const std::string line : {"mystery-model-7", "claude-sonnet-4-5"}) {
    const size_t at = text.out.find(line);
    ASSERT_NE(at, std::string::npos) << text.out;
    // The row is the text from the model name to the end of its line. The marker must appear only
    // on the unknown model's line.
    const std::string row = text.out.substr(at, text.out.find('\n', at) - at);
    EXPECT_EQ(row.find("기본 단가") != std::string::npos, line == std::string("mystery-model-7"))
        << row;
  }
}

// The table lists the file's rows before every built-in row, and the catch-all Sonnet row after
// the Opus row.
TEST_F(CliPrices, TheTableListsTheFileRowsFirstThenTheBuiltInOnes) {
  const auto result = run({"prices", "--no-color"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const size_t own = result.out.find("* prices.json #1 contains \"opus-4-5\"");
  const size_t opus = result.out.find("built-in: opus");
  const size_t last = result.out.find("built-in: sonnet, and every other name");
  ASSERT_NE(own, std::string::npos) << result.out;
  ASSERT_NE(opus, std::string::npos);
  EXPECT_LT(own, opus);
  EXPECT_LT(opus, last);

  // In JSON, row 0 is the file's override, with its output price and note. The next row is built
  // in.
  const json j = json::parse(run({"prices", "--json"}).out);
  ASSERT_GE(j.at("rows").size(), 2u);
  EXPECT_TRUE(j["rows"][0]["override"]);
  EXPECT_EQ(j["rows"][0]["prices"]["output"], 25);
  EXPECT_EQ(j["rows"][0]["note"], "list price");
  EXPECT_FALSE(j["rows"][1]["override"]);
}

TEST_F(CliPrices, TheModelsReportPricesWithTheSameRowsAndMarksTheGuesses) {
  const auto result = run({"models", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const json j = json::parse(result.out);
  std::map<std::string, json> models;
  for (const auto& tool : j.at("tools"))
    for (const auto& m : tool.at("models")) models[m.at("id").get<std::string>()] = m;
  // Three Claude models plus gpt-5, counted across both tools.
  ASSERT_EQ(models.size(), 4u) << result.out;
  // 1,000,000 input tokens at 5 per million gives 5.0, taken from the file row instead of the
  // built-in Opus price.
  EXPECT_DOUBLE_EQ(models["claude-opus-4-5-20251101"]["cost"].get<double>(), 5.0);
  EXPECT_EQ(models["claude-opus-4-5-20251101"]["priceRow"], "prices.json #1 contains \"opus-4-5\"");
  EXPECT_DOUBLE_EQ(models["mystery-model-7"]["cost"].get<double>(), 3.0);
  EXPECT_TRUE(models["mystery-model-7"]["guessedPrice"]);
  EXPECT_FALSE(models["claude-sonnet-4-5"]["guessedPrice"]);
  // The skipped "free" row leaves gpt-5 at the built-in 1.25.
  EXPECT_DOUBLE_EQ(models["gpt-5"]["cost"].get<double>(), 1.25);

  const auto text = run({"models", "--no-color"});
  EXPECT_NE(text.out.find("(기본 단가)"), std::string::npos) << text.out;
  // The daily report's total carries the list price too: 5 + 3 + 3 + 1.25.
  const json daily = json::parse(run({"daily", "--json"}).out);
  // 5 + 3 + 3 + 1.25 = 12.25: the daily total uses the same rows as the models report.
  EXPECT_NEAR(daily.at("total").at("cost").get<double>(), 12.25, 1e-9) << daily.dump();
}

}  // namespace
}  // namespace brimvale
