// The user's price rows (prices.json) against the costs of a small home read
// by the real readers through the store, and a refresh after the file changed
// against a fresh read with the new file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "collection/price_file.h"
#include "collection/usage_store.h"
#include "connections/connection_store.h"
#include "platform/manual_loop.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");

std::string claudeLine(const std::string& id, const std::string& model, const std::string& usage,
                       const std::string& extra = "") {
  return "{\"message\":{\"model\":\"" + model + "\",\"id\":\"" + id +
         "\",\"role\":\"assistant\",\"usage\":" + usage +
         "},\"type\":\"assistant\",\"timestamp\":\"2026-06-10T09:00:00Z\"" + extra + "}\n";
}

// Opus 4.5: 1M in, 0.1M out, 2M cache read, 0.4M cache write -> 33 USD built in,
// 11 at the list price below. Sonnet: 3. A name no row knows, with 1M cache
// read: 3.3 from the catch-all row. One line carries its own cost: 1.25.
const std::string kRecords =
    claudeLine(
        "m1", "claude-opus-4-5-20251101",
        R"({"input_tokens":1000000,"output_tokens":100000,"cache_read_input_tokens":2000000,"cache_creation_input_tokens":400000})") +
    claudeLine("m2", "claude-sonnet-4-5", R"({"input_tokens":1000000,"output_tokens":0})") +
    claudeLine("m3", "mystery-model",
               R"({"input_tokens":1000000,"output_tokens":0,"cache_read_input_tokens":1000000})") +
    claudeLine("m4", "claude-opus-4-5", R"({"input_tokens":5,"output_tokens":5})",
               R"(,"costUSD":1.25)");

const char* const kListPrice =
    R"([{"contains": "opus-4-5", "input": 5, "output": 25, "cacheRead": 0.5, "cacheWrite": 6.25, "note": "list price"}])";

struct Home {
  test::TempDir home;
  UserDefaults defaults = UserDefaults::forHome(home.path());
  ConnectionStore connections{defaults};

  Home() {
    home.write(".claude/projects/p/s.jsonl", kRecords);
    AIConnection c;
    c.id = makeUUID();
    c.source = SourceKind::claudeCode;
    c.name = "Claude";
    c.colorHex = "FF0000";
    c.metricKey = "session";
    connections.save({c});
  }
  void writePrices(const std::string& text) const {
    home.write(".config/Brimvale/prices.json", text);
  }
  void removePrices() const { std::filesystem::remove(paths::pricesFile(home.path())); }
};

// A store over the home with the real readers, run by hand.
struct Store {
  ManualMainLoop loop;
  ManualExecutor background;
  std::unique_ptr<UsageStore> store;

  explicit Store(Home& h) {
    UsageStore::Dependencies deps;
    deps.loop = &loop;
    deps.background = &background;
    deps.connections = &h.connections;
    deps.home = h.home.path();
    deps.clock = [] { return kNow; };
    deps.sources = defaultSources(SourceOptions{h.home.path(), true, deps.clock});
    deps.writeExchangeFiles = false;
    store = std::make_unique<UsageStore>(std::move(deps));
    drain();
  }
  void refresh() {
    store->refresh();
    drain();
  }
  void drain() {
    for (;;) {
      loop.runPending();
      if (!background.runOne()) break;
    }
    loop.runPending();
  }
  const ModelUsage* model(const std::string& id) const {
    for (const auto& m : store->combined()->models)
      if (m.id == id) return &m;
    return nullptr;
  }
};

TEST(PriceOverrides, OverrideFilesAgainstTheCostsOfASmallHome) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    double total;
    std::vector<std::string> problems;  // texts each problem line holds, in order
    bool mysteryGuessed;
  };
  const double kBuiltIn = 33 + 3 + 3.3 + 1.25;
  const Case cases[] = {
      {"no file", std::nullopt, kBuiltIn, {}, true},
      {"valid", kListPrice, 11 + 3 + 3.3 + 1.25, {}, true},
      {"bad rows among good ones",
       R"([{"contains": "opus", "startsWith": "claude", "input": 1, "output": 1},
           {"startsWith": "MYSTERY", "input": 2, "output": 4},
           {"contains": "sonnet", "input": 1, "outptu": 2},
           {"contains": "opus-4-5", "input": 5, "output": 25, "cacheRead": 0.5, "cacheWrite": 6.25},
           {"contains": "sonnet", "input": -1, "output": 2}])",
       // Mystery: 2 for the input, a missing cache price is 0.
       11 + 3 + 2 + 1.25,
       {"row 1 ", "row 3 ", "row 5 "},
       false},
      {"not JSON", "[{\"contains\": \"opus\",", kBuiltIn, {"not JSON"}, true},
      {"not a list",
       R"({"contains": "opus", "input": 1, "output": 1})",
       kBuiltIn,
       {"not a list"},
       true},
      {"empty list", "[]", kBuiltIn, {}, true},
      {"a row matching nothing",
       R"([{"contains": "no-such-model", "input": 100, "output": 100}])",
       kBuiltIn,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    if (c.file) h.writePrices(*c.file);
    testing::internal::CaptureStderr();
    Store s(h);
    s.refresh();  // the same problems again: told once only
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s.store->combined());
    EXPECT_NEAR(s.store->combined()->totalCost, c.total, 1e-9);
    const ModelUsage* mystery = s.model("mystery-model");
    ASSERT_TRUE(mystery);
    EXPECT_EQ(mystery->guessedPrice, c.mysteryGuessed);
    EXPECT_FALSE(s.model("claude-sonnet-4-5")->guessedPrice);

    const std::string file = paths::pricesFile(h.home.path());
    if (c.problems.empty()) {
      EXPECT_FALSE(s.store->lastError()) << *s.store->lastError();
      EXPECT_EQ(told, "");
    } else {
      ASSERT_TRUE(s.store->lastError());
      size_t from = 0;
      for (const auto& p : c.problems) {
        const size_t at = s.store->lastError()->find(file + ": " + p, from);
        EXPECT_NE(at, std::string::npos) << p << " in " << *s.store->lastError();
        from = at == std::string::npos ? from : at;
        size_t times = 0;
        for (size_t i = told.find(file + ": " + p); i != std::string::npos;
             i = told.find(file + ": " + p, i + 1))
          ++times;
        EXPECT_EQ(times, 1u) << told;
      }
    }
  }
}

TEST(PriceOverrides, ARefreshAfterTheFileChangedEqualsAFreshRead) {
  Home h;
  h.writePrices(kListPrice);
  Store kept(h);
  const double listTotal = kept.store->combined()->totalCost;

  auto expectFresh = [&](const char* step) {
    SCOPED_TRACE(step);
    kept.refresh();
    Store fresh(h);
    EXPECT_EQ(*kept.store->combined(), *fresh.store->combined());
    EXPECT_EQ(kept.store->snapshots(), fresh.store->snapshots());
    EXPECT_EQ(kept.store->lastError(), fresh.store->lastError());
  };
  // Only the prices change: the records are the very list of the last cycle.
  h.writePrices(R"([{"startsWith": "claude-opus", "input": 1, "output": 2, "cacheRead": 0.1},
                    {"contains": "mystery", "input": 1, "output": 1}])");
  expectFresh("other rows");
  EXPECT_NE(kept.store->combined()->totalCost, listTotal);
  EXPECT_FALSE(kept.model("mystery-model")->guessedPrice);

  // Records and prices change together.
  h.home.write(
      ".claude/projects/p/t.jsonl",
      claudeLine("m5", "claude-opus-4-5", R"({"input_tokens":1000000,"output_tokens":0})"));
  h.writePrices(kListPrice);
  expectFresh("new records and the first rows again");

  h.writePrices("not json");
  expectFresh("a broken file");
  h.removePrices();
  expectFresh("no file");
  EXPECT_NEAR(kept.store->combined()->totalCost, 33 + 3 + 3.3 + 1.25 + 15, 1e-9);
}

TEST(PriceTable, OverrideRowsComeFirstAndMatchTheLowerCasedName) {
  auto load = parsePriceFile("p.json", R"([{"startsWith": "Claude-Opus", "input": 1, "output": 2},
                                           {"contains": "opus", "input": 3, "output": 4, "note": "n"}])");
  ASSERT_TRUE(load.problems.empty());
  const PriceTable& t = load.table;
  EXPECT_EQ(t.rowFor("CLAUDE-opus-4-5").prices, (Prices{1, 2, 0, 0}));
  EXPECT_EQ(t.rowFor("my-opus").prices, (Prices{3, 4, 0, 0}));
  EXPECT_EQ(t.rowFor("my-opus").note, "n");
  EXPECT_TRUE(t.rowFor("my-opus").override);
  EXPECT_EQ(t.rowFor("x-claude-opus").prices, (Prices{3, 4, 0, 0}));  // starts with, not contains
  EXPECT_FALSE(t.rowFor("claude-haiku").override);
  EXPECT_EQ(t.rowFor("claude-haiku").prices, PriceTable().rowFor("claude-haiku").prices);
  EXPECT_FALSE(t.pricedByCatchAll("my-opus"));
  EXPECT_TRUE(t.pricedByCatchAll("llama"));
  EXPECT_FALSE(t.pricedByCatchAll("claude-sonnet-4"));
  // Both file rows, then every built-in row.
  const auto rows = t.rows();
  ASSERT_EQ(rows.size(), PriceTable().rows().size() + 2);
  EXPECT_TRUE(rows[0].override && rows[1].override && !rows[2].override);
}

TEST(PriceTable, AFileTooLargeIsSkippedAsAWhole) {
  test::TempDir dir;
  const std::string path = dir.write("prices.json", "[" + std::string(2 << 20, ' ') + "]");
  auto load = loadPriceFile(path);
  EXPECT_TRUE(load.table.overrides().empty());
  ASSERT_EQ(load.problems.size(), 1u);
  EXPECT_NE(load.problems[0].find(path), std::string::npos);
  EXPECT_EQ(loadPriceFile(dir / "missing.json"), PriceFileLoad{});
}

}  // namespace
}  // namespace brimvale
