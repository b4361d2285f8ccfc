/*
 * Checks colour parsing and formatting, the catalogue of source kinds and how their presence is
 * detected under a home folder, and how ConnectionStore reads and writes connections through
 * UserDefaults. Each test that touches disk builds its own TempDir home, writes the defaults file
 * there, then reads it back through UserDefaults::forHome. Saving and then loading with a fresh
 * UserDefaults is how every round trip is checked, so a passing test shows the file on disk, not
 * just memory, holds the data.
 */
#include "connections/ai_connection.h"

#include <gtest/gtest.h>

#include <set>

#include "connections/connection_store.h"
#include "platform/user_defaults.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

TEST(Colours, HexAndHexRGB) {
  // Surrounding spaces, a leading '#' and letter case do not change the parsed colour.
  EXPECT_EQ(hex(" #00c7be "), hex("00C7BE"));
  EXPECT_EQ(hexRGB(hex("00C7BE")), "00C7BE");
  // Three digits are not expanded to six: short input, like unreadable input, falls back to
  // kMintColor, which formats as 00C7BE.
  EXPECT_EQ(hex("FFF"), kMintColor);
  EXPECT_EQ(hex("zzzzzz"), kMintColor);
  // Only the leading digits are read, as the number 0x12, so the whole value is 0x000012 and lands
  // in the blue byte alone.
  EXPECT_EQ(hex("12zzzz"), (RGBColor{0, 0, 0x12 / 255.0, 1}));  // scans the leading digits
  EXPECT_EQ(hexRGB(hex("FFF")), "00C7BE");
  EXPECT_EQ(hexRGB({1, 0, 0, 1}), "FF0000");
  // 0.5 × 255 = 127.5 rounds up to 128, which is 0x80.
  EXPECT_EQ(hexRGB({0.5, 0.5, 0.5, 1}), "808080");
}

TEST(SourceKind, CatalogueAndAvailability) {
  // Four sources yield two subscriptions: the first two sources share one, and the repeated source
  // adds nothing.
  EXPECT_EQ(uniqueSubscriptions(
                {SourceKind::gjc, SourceKind::claudeCode, SourceKind::codex, SourceKind::codex}),
            (std::vector<Subscription>{{"Claude Max", 200}, {"ChatGPT Pro", 200}}));
  // rawValue and sourceKindFromRaw are exact inverses for every kind.
  for (SourceKind k : kAllSourceKinds) EXPECT_EQ(sourceKindFromRaw(rawValue(k)), k);
  // The raw names are case-sensitive, so a capitalised spelling is rejected.
  EXPECT_FALSE(sourceKindFromRaw("ClaudeCode"));

  // Availability depends only on whether a known file exists under the home; an empty file is
  // enough.
  test::TempDir home;
  EXPECT_FALSE(isAvailable(SourceKind::cursor, home.path()));
  home.write(".config/Cursor/User/globalStorage/state.vscdb", "");
  EXPECT_TRUE(isAvailable(SourceKind::cursor, home.path()));
  EXPECT_FALSE(isAvailable(SourceKind::grok, home.path()));
  home.write(".grok/sessions/a.json", "");
  EXPECT_TRUE(isAvailable(SourceKind::grok, home.path()));
}

// A connection names its plan among its group's; an entry without the key,
// with a number or with a plan of another group has none, and a connection
// without a plan is stored as before.
TEST(ConnectionStore, APlanIsKeptWithTheConnectionAndAnUnreadableOneMeansNone) {
  EXPECT_EQ(plansFor(SourceKind::gjc), (std::vector<Plan>{{"claudeMax", "Claude Max", 200}}));
  EXPECT_EQ(plansFor(SourceKind::gemini),
            (std::vector<Plan>{{"googleAIPro", "Google AI Pro", 20}}));
  test::TempDir home;
  // Only A names a plan that belongs to its own source's group; B's key is a number, C's plan
  // belongs to another group and D has no key.
  home.write(".config/Brimvale/defaults.json", R"({"aiConnections":[
    {"id":"A","source":"codex","name":"Codex","colorHex":"FF0000","metricKey":"week","planKey":"chatgptPro"},
    {"id":"B","source":"codex","name":"Codex","colorHex":"FF0000","metricKey":"week","planKey":7},
    {"id":"C","source":"codex","name":"Codex","colorHex":"FF0000","metricKey":"week","planKey":"claudeMax"},
    {"id":"D","source":"codex","name":"Codex","colorHex":"FF0000","metricKey":"week"}
  ]})");
  UserDefaults defaults = UserDefaults::forHome(home.path());
  auto list = ConnectionStore(defaults).load();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].plan(), (Plan{"chatgptPro", "ChatGPT Pro", 200}));
  for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(list[i].plan()) << list[i].id;
  // A connection without a plan writes no planKey at all, so its stored form matches the one
  // without plans.
  EXPECT_FALSE(toJSON(list[3]).contains("planKey"));
  EXPECT_EQ(toJSON(list[0])["planKey"], "chatgptPro");
  ASSERT_TRUE(ConnectionStore(defaults).save(list));
  UserDefaults reread = UserDefaults::forHome(home.path());
  EXPECT_EQ(ConnectionStore(reread).load(), list);
  // B, C and D count as having no plan, so only A's subscription is listed.
  EXPECT_EQ(uniquePlans(list), (std::vector<Subscription>{{"ChatGPT Pro", 200}}));
}

// Three tools connected without choosing anything look different: each
// starts with its provider's colour and the automatic provider mark.
TEST(NewConnection, StartsWithTheProvidersColourAndMark) {
  std::set<std::string> colours;
  for (SourceKind source : kAllSourceKinds) {
    SCOPED_TRACE(std::string(rawValue(source)));
    const AIConnection c = newConnection(source);
    // The starting colour comes from the brand colour of the source's fallback provider kind,
    // formatted as six hex digits.
    EXPECT_EQ(c.colorHex, hexRGB(brandColor(fallbackProviderKind(source))));
    EXPECT_EQ(c.icon(), IconStyle::automatic);
    EXPECT_EQ(c.name, defaultName(source));
    colours.insert(c.colorHex);
  }
  // One distinct colour per source kind means no two sources share a default colour.
  EXPECT_EQ(colours.size(), kAllSourceKinds.size());
  // The user's own pick wins.
  EXPECT_EQ(newConnection(SourceKind::codex, RGBColor{1, 0, 0, 1}).colorHex, "FF0000");
  // Each call makes a new id, even for the same source.
  EXPECT_NE(newConnection(SourceKind::codex).id, newConnection(SourceKind::codex).id);
}

TEST(ConnectionStore, ReadsLenientlyAndSkipsOnlyTheBadEntry) {
  test::TempDir home;
  // B has an unknown source and D lacks every field but id and source, so both are dropped while A
  // and C load.
  home.write(".config/Brimvale/defaults.json", R"({"aiConnections":[
    {"id":"A","source":"codex","name":"Codex","colorHex":"FF0000","metricKey":"week"},
    {"id":"B","source":"notATool","name":"?","colorHex":"FF0000","metricKey":"week"},
    {"id":"C","source":"grok","name":"Grok","colorHex":"00FF00","metricKey":"x","iconKey":"rainbow"},
    {"id":"D","source":"gemini"}
  ], "menuBarUnit":"cost"})");
  UserDefaults defaults = UserDefaults::forHome(home.path());
  auto list = ConnectionStore(defaults).load();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "A");
  // A connection without an iconKey gets "app".
  EXPECT_EQ(list[0].iconKey, "app");
  EXPECT_EQ(list[1].iconKey, "rainbow");
  // An unknown iconKey is kept as written, but icon() reads it as the app style.
  EXPECT_EQ(list[1].icon(), IconStyle::app);
  // The unknown metric key "x" reads as the session metric.
  EXPECT_EQ(list[1].metric(), MetricKind::session());

  // Saving keeps the other keys of the defaults file.
  ConnectionStore(defaults).save(list);
  UserDefaults reread = UserDefaults::forHome(home.path());
  // Saving rewrites only the connections, so menuBarUnit survives in the same file.
  EXPECT_EQ(reread.string("menuBarUnit", "percent"), "cost");
  EXPECT_EQ(ConnectionStore(reread).load(), list);

  home.write(".config/Brimvale/defaults.json", "{not json");
  UserDefaults broken = UserDefaults::forHome(home.path());
  // An unparsable defaults file loads no connections, and every other read returns the caller's
  // fallback value.
  EXPECT_TRUE(ConnectionStore(broken).load().empty());
  EXPECT_EQ(broken.string("menuBarUnit", "percent"), "percent");
  EXPECT_FALSE(broken.boolean("autoUpdate", false));
}

}  // namespace
}  // namespace brimvale
