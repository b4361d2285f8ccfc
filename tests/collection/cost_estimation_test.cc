/*
 * Checks estimateCost, which prices token counts by the first row of a model table whose name test
 * matches case-insensitively, and pricedByCatchAll, which reports whether a name fell through to
 * the last, Sonnet-priced row. Rates are per million tokens, so one million tokens of a single
 * kind reads each rate back directly.
 */
#include "collection/cost_estimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brimvale {
namespace {

struct Prices {
  // The four rates are in the order estimateCost takes its counts; cacheWrite is non-zero only for
  // the three Claude rows.
  double input, output, cacheRead, cacheWrite;  // USD per million tokens
};

constexpr Prices kOpenAI{1.25, 10, 0.125, 0};
constexpr Prices kGeminiFlash{0.30, 2.50, 0.03, 0};
constexpr Prices kGemini{1.25, 10, 0.125, 0};
constexpr Prices kGrokMini{0.30, 0.50, 0.03, 0};
constexpr Prices kGrok{2, 6, 0.50, 0};
constexpr Prices kGrokFast{1.25, 2.50, 0.20, 0};
constexpr Prices kGrokBuild{1, 2, 0.20, 0};
constexpr Prices kCursor{1.25, 10, 0.125, 0};
constexpr Prices kOpus{15, 75, 1.50, 18.75};
constexpr Prices kHaiku{0.80, 4, 0.08, 1.00};
constexpr Prices kSonnet{3, 15, 0.30, 3.75};

TEST(EstimateCost, FirstMatchingRowPrices) {
  struct Case {
    const char* model;
    Prices prices;
  };
  // Each name is built to hit two rows, so the expected prices pin which row comes first. "flash"
  // alone and "4.5-mini" fall to the catch-all, so the Gemini and Grok rows need their family name
  // too. "grok-composer" against "composer-opus" puts Cursor after Grok but before Opus.
  const Case cases[] = {
      {"gpt-5", kOpenAI},
      {"GPT-5-Codex", kOpenAI},
      {"claude-opus-gpt", kOpenAI},  // "gpt" before "opus"
      {"opus-codex", kOpenAI},
      {"o1", kOpenAI},
      {"O3-pro", kOpenAI},
      {"o3-mini", kOpenAI},
      {"o4-mini", kOpenAI},
      {"gpt-gemini-flash", kOpenAI},
      {"gemini-2.5-flash", kGeminiFlash},
      {"Gemini-Flash-grok-mini", kGeminiFlash},  // gemini before grok
      {"gemini-2.5-pro", kGemini},
      {"gemini-opus", kGemini},
      {"flash", kSonnet},
      {"grok-4.5-mini", kGrokMini},  // "mini" before "4.5"
      {"Grok-Code-Fast-MINI", kGrokMini},
      {"grok-4.6", kGrok},
      {"grok-4.5", kGrok},
      {"grok-4.20-build", kGrokFast},  // "4.20" before "build"
      {"grok-4.3", kGrokFast},
      {"grok-build-1", kGrokBuild},
      {"grok-4", kGrok},
      {"grok-composer", kGrok},
      {"composer-opus", kCursor},
      {"cursor-small", kCursor},
      {"claude-opus-4-8", kOpus},
      {"opus-haiku", kOpus},
      {"claude-haiku-4-5", kHaiku},
      {"claude-sonnet-4-5", kSonnet},
      {"", kSonnet},
      {"mistral-o3", kSonnet},  // neither "gpt" nor starting with "o3"
      {"4.5-mini", kSonnet},    // no "grok"
  };
  // With one million tokens the cost equals the rate, e.g. Opus output 1,000,000 × 75 / 1,000,000
  // = 75.
  constexpr int64_t M = 1000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_DOUBLE_EQ(estimateCost(c.model, M, 0, 0, 0), c.prices.input);
    EXPECT_DOUBLE_EQ(estimateCost(c.model, 0, M, 0, 0), c.prices.output);
    EXPECT_DOUBLE_EQ(estimateCost(c.model, 0, 0, M, 0), c.prices.cacheRead);
    EXPECT_DOUBLE_EQ(estimateCost(c.model, 0, 0, 0, M), c.prices.cacheWrite);
  }
}

TEST(EstimateCost, SumsTheFourCountsPerMillion) {
  struct Case {
    const char* model;
    int64_t input, output, cacheRead, cacheWrite;
    double cost;
  };
  // Cost is the sum of count × rate / 1,000,000: Opus gives (1000×15 + 2000×75 + 10000×1.50 +
  // 500×18.75) / 1e6 = 0.189375. Negative counts are not clamped: 1M Sonnet input minus 1M output
  // is 3 − 15 = −12.
  const Case cases[] = {
      {"claude-opus-4-8", 1000, 2000, 10000, 500, 0.189375},
      {"gpt-5", 1000, 2000, 10000, 500, 0.0225},
      {"claude-sonnet-4-5", -1000000, 0, 0, 0, -3},
      {"claude-sonnet-4-5", 1000000, -1000000, 0, 0, -12},
      {"", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_DOUBLE_EQ(estimateCost(c.model, c.input, c.output, c.cacheRead, c.cacheWrite), c.cost);
  }
  EXPECT_EQ(estimateCost("claude-opus-4-8", 0, 0, 0, 0), 0.0);

  // Four int64 maxima must still give a finite, positive cost.
  const int64_t huge = std::numeric_limits<int64_t>::max();
  double big = estimateCost("claude-opus-4-8", huge, huge, huge, huge);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_GT(big, 0);
}

// Only a name no row is meant for is a guess: Sonnet's price is the last
// row's on purpose, and the row order decides as it does for the cost.
TEST(CostEstimation, OnlyNamesNoRowIsMeantForArePricedByTheCatchAll) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"mystery-model-7", true},
      {"mistral-o3", true},
      {"claude-sonnet-4-5", false},
      {"Claude-SONNET-4", false},
      {"claude-opus-4-8", false},
      {"o3-mini", false},
      {"grok-code-fast", false},
  };
  // Sonnet names match their own row, case-insensitively, even though it costs the same as the
  // catch-all; only unmatched names report true.
  for (const auto& [model, guessed] : cases) EXPECT_EQ(pricedByCatchAll(model), guessed) << model;
}

}  // namespace
}  // namespace brimvale
