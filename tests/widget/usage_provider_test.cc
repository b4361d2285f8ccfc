/*
 * Checks that UsageProvider builds a UsageEntry for one widget kind from the exchange folder under
 * a home directory. widget-config.json picks a source and unit per kind, and widget-data.json
 * holds a combined snapshot plus per-source snapshots and names. When the payload is missing or
 * broken, the snapshot saved by SnapshotIO is used instead. Snapshots are told apart by totalCost,
 * and the tests also cover gallery previews, placeholders and the timeline's reload time.
 */
#include "widget/usage_provider.h"

#include <gtest/gtest.h>

#include "model/snapshot_io.h"
#include "platform/atomic_file.h"
#include "support/test_env.h"
#include "widget/widget_test_util.h"

namespace brimvale {
namespace {

const Time kNow = *parseISO8601("2026-06-10T12:00:00Z");

// totalCost serves only as a marker, so each assertion can tell which file or source an entry came
// from.
UsageSnapshot snapshotCosting(double totalCost) {
  UsageSnapshot s = test::sampleSnapshot(kNow);
  s.totalCost = totalCost;
  return s;
}

std::string exchangeFile(const std::string& home, const char* name) {
  return SnapshotIO::directory(home) + "/" + name;
}

TEST(UsageProvider, PicksTheConfiguredSnapshotUnitAndName) {
  // A kind the config does not name gets the combined snapshot in cost. A configured source
  // present in the payload yields its snapshot and its display name. A source the payload lacks
  // falls back to the combined snapshot with no name, and a unit that is not a widget unit falls
  // back to cost.
  struct Case {
    const char* config;
    const char* kind;
    double expectedCost;  // identifies the snapshot
    UnitKind unit;
    std::optional<std::string> name;
  } cases[] = {
      // The settings name only the summary: it gets them, the others defaults.
      {R"({"summary": {"source": "all", "unit": "tokens"}})", "summary", 1, UnitKind::tokens,
       std::nullopt},
      {R"({"summary": {"source": "all", "unit": "tokens"}})", "models", 1, UnitKind::cost,
       std::nullopt},
      {R"({"session": {"source": "claudeCode", "unit": "cost"}})", "session", 2, UnitKind::cost,
       "Work"},
      // A source the payload lacks: the combined snapshot, no name.
      {R"({"models": {"source": "gemini", "unit": "tokens"}})", "models", 1, UnitKind::tokens,
       std::nullopt},
      // "percent" is no widget unit: costs.
      {R"({"contribution": {"source": "all", "unit": "percent"}})", "contribution", 1,
       UnitKind::cost, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // A fresh home for each case keeps one case's config or payload from leaking into the next.
    test::TempDir home;
    // The combined snapshot costs 1, and the claudeCode source costs 2 under the display name
    // "Work".
    test::writePayload(home.path(), snapshotCosting(1), {{"claudeCode", snapshotCosting(2)}},
                       {{"claudeCode", "Work"}});
    ASSERT_TRUE(writeFileAtomically(exchangeFile(home.path(), "widget-config.json"), c.config));
    const UsageEntry entry = UsageProvider(c.kind, home.path()).currentEntry(kNow);
    ASSERT_TRUE(entry.snapshot);
    EXPECT_EQ(entry.snapshot->totalCost, c.expectedCost);
    EXPECT_EQ(entry.unit, c.unit);
    EXPECT_EQ(entry.sourceName, c.name);
    // The entry's date is the time passed to currentEntry, not one read from the files.
    EXPECT_EQ(entry.date, kNow);
    EXPECT_FALSE(entry.isPlaceholder);
  }
}

// The saved snapshot costs 3. The config asks for claudeCode in tokens, and that source can never
// be found on this fallback path.
TEST(UsageProvider, FallsBackToTheSnapshotFileWithoutAUsablePayload) {
  test::TempDir home;
  ASSERT_TRUE(SnapshotIO::save(home.path(), snapshotCosting(3)));
  ASSERT_TRUE(writeFileAtomically(exchangeFile(home.path(), "widget-config.json"),
                                  R"({"summary": {"source": "claudeCode", "unit": "tokens"}})"));
  struct Case {
    const char* what;
    std::optional<std::string> payloadText;
  } cases[] = {
      {"no payload file", std::nullopt},
      {"truncated payload", R"({"combined": {"generatedAt": "2026-06-10T12:00)"},
      {"payload that is not JSON", "\xff\xfe garbage"},
      {"payload without a combined snapshot", R"({"names": {}, "sources": {}})"},
  };
  // All cases share one home, so the first runs before any payload exists, and each later case
  // overwrites widget-data.json.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.payloadText) {
      ASSERT_TRUE(
          writeFileAtomically(exchangeFile(home.path(), "widget-data.json"), *c.payloadText));
    }
    const UsageEntry entry = UsageProvider("summary", home.path()).currentEntry(kNow);
    ASSERT_TRUE(entry.snapshot);
    EXPECT_EQ(entry.snapshot->totalCost, 3);
    // Falling back keeps the configured unit but drops the source, so there is no name.
    EXPECT_EQ(entry.unit, UnitKind::tokens);
    EXPECT_FALSE(entry.sourceName);
  }
}

// With an empty home, both the current entry and a non-preview request have no snapshot. A preview
// request gets the demonstration snapshot, still marked as not a placeholder.
TEST(UsageProvider, WithoutFilesThereIsNoSnapshotButTheGalleryShowsDemonstrationData) {
  test::TempDir home;
  const UsageProvider provider("contribution", home.path());
  EXPECT_FALSE(provider.currentEntry(kNow).snapshot);
  EXPECT_FALSE(provider.snapshot(kNow, /*previewContext=*/false).snapshot);

  const UsageEntry preview = provider.snapshot(kNow, /*previewContext=*/true);
  EXPECT_EQ(preview.snapshot, UsageSnapshot::placeholder(kNow));
  EXPECT_EQ(preview.unit, UnitKind::cost);
  EXPECT_FALSE(preview.isPlaceholder);

  // With data the gallery shows the data.
  test::writePayload(home.path(), snapshotCosting(5));
  // The same provider returns real data once a payload appears, so it reads the files on each call
  // rather than keeping the earlier empty result.
  EXPECT_EQ(provider.snapshot(kNow, true).snapshot->totalCost, 5);

  // placeholder() needs no files at all, as the nonexistent home shows, and it is the only entry
  // here marked isPlaceholder.
  const UsageEntry placeholder = UsageProvider("summary", "/nonexistent").placeholder(kNow);
  EXPECT_TRUE(placeholder.isPlaceholder);
  EXPECT_EQ(placeholder.snapshot, UsageSnapshot::placeholder(kNow));
  EXPECT_FALSE(placeholder.sourceName);
}

// The timeline holds exactly one entry for now and asks to be reloaded 900 seconds, or 15 minutes,
// later.
TEST(UsageProvider, TimelineHoldsOneEntryAndReloadsAfterFifteenMinutes) {
  test::TempDir home;
  test::writePayload(home.path(), snapshotCosting(7));
  const UsageTimeline timeline = UsageProvider("session", home.path()).timeline(kNow);
  ASSERT_EQ(timeline.entries.size(), 1u);
  EXPECT_EQ(timeline.entries[0].snapshot->totalCost, 7);
  EXPECT_EQ(timeline.entries[0].date, kNow);
  EXPECT_EQ(timeline.reloadAfter, kNow + Seconds(900));
}

}  // namespace
}  // namespace brimvale
