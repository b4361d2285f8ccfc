/*
 * Tests the files kept in one folder under a home directory. Snapshots and the widget payload are
 * saved as JSON and read back equal, and a legacy folder is moved on the first path lookup. Widget
 * settings are read leniently and written on every change. Damaged, oversized or unencodable data
 * reads as absent or is refused without touching earlier files. Each test builds a fresh temporary
 * home, so nothing carries over between tests. The later tests also fix the error kinds that
 * readPayload and readSource report, and show that one source entry can be decoded without the
 * rest of the file.
 */
#include "model/snapshot_io.h"
#include "model/widget_settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "platform/atomic_file.h"
#include "platform/capped_file.h"
#include "platform/paths.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

// Every field is set, with one limit, model and day entry, so round-trip equality covers each
// list. The limit reuses generatedAt as its own time.
UsageSnapshot sample() {
  UsageSnapshot s;
  s.generatedAt = *parseISO8601("2026-06-10T12:00:00Z");
  s.totalCost = 1.5;
  s.totalTokens = 42;
  s.totalMessages = 2;
  s.provider = "claude";
  s.limits = std::vector<LimitWindow>{{"5h", "Claude 5 Hour", 0.25, s.generatedAt, std::nullopt}};
  s.models = {{"claude-opus-4-8", "Opus 4.8", 1.5, 42, 2}};
  s.days = {{"2026-06-10", 1.5, 42, 2}};
  return s;
}

TEST(SnapshotIO, WritesAndReadsEveryFileInTheExchangeFolder) {
  test::TempDir home;
  WidgetPayload payload;
  payload.combined = sample();
  payload.sources["claudeCode"] = sample();
  payload.names["claudeCode"] = "Claude Code";
  ASSERT_TRUE(SnapshotIO::save(home.path(), sample()));
  ASSERT_TRUE(SnapshotIO::savePayload(home.path(), payload));
  EXPECT_EQ(SnapshotIO::directory(home.path()), home / ".local/share/Brimvale");
  EXPECT_EQ(SnapshotIO::load(home.path()), sample());
  EXPECT_EQ(SnapshotIO::loadPayload(home.path()), payload);

  // Sorted keys, times in UTC whole seconds.
  std::string text = *readWholeFile(home / ".local/share/Brimvale/widget-data.json");
  EXPECT_LT(text.find("\"combined\""), text.find("\"names\""));
  EXPECT_LT(text.find("\"names\""), text.find("\"sources\""));
  EXPECT_NE(text.find("\"generatedAt\":\"2026-06-10T12:00:00Z\""), std::string::npos);

  // Without combined there is no key, and it reads back absent.
  payload.combined.reset();
  ASSERT_TRUE(SnapshotIO::savePayload(home.path(), payload));
  text = *readWholeFile(home / ".local/share/Brimvale/widget-data.json");
  EXPECT_EQ(text.find("combined"), std::string::npos);
  // loadPayload itself still succeeds; only its combined member is empty.
  EXPECT_FALSE(SnapshotIO::loadPayload(home.path())->combined);
}

// A missing file, a file cut in half and a file without names all read as an empty result, never a
// partial one.
TEST(SnapshotIO, DamagedFilesReadAsAbsent) {
  test::TempDir home;
  EXPECT_FALSE(SnapshotIO::load(home.path()));
  EXPECT_FALSE(SnapshotIO::loadPayload(home.path()));
  WidgetPayload payload;
  payload.combined = sample();
  ASSERT_TRUE(SnapshotIO::savePayload(home.path(), payload));
  const std::string file = home / ".local/share/Brimvale/widget-data.json";
  std::string full = *readWholeFile(file);
  home.write(".local/share/Brimvale/widget-data.json", full.substr(0, full.size() / 2));
  EXPECT_FALSE(SnapshotIO::loadPayload(home.path()));
  home.write(".local/share/Brimvale/widget-data.json", R"({"combined":null,"sources":{}})");
  EXPECT_FALSE(SnapshotIO::loadPayload(home.path()));  // "names" is required
}

// Nothing is saved first: calling directory alone moves the legacy folder, nested icons included,
// and removes the old one. Configs then load from the new place.
TEST(SnapshotIO, MigratesTheLegacyFolderWithItsFiles) {
  test::TempDir home;
  home.write(".local/share/Kestrune/widget-config.json", R"({"summary":{"unit":"tokens"}})");
  home.write(".local/share/Kestrune/icons/ABC.png", "png bytes");
  EXPECT_EQ(SnapshotIO::directory(home.path()), home / ".local/share/Brimvale");
  EXPECT_FALSE(std::filesystem::exists(home / ".local/share/Kestrune"));
  EXPECT_EQ(readWholeFile(home / ".local/share/Brimvale/icons/ABC.png"), "png bytes");
  EXPECT_EQ(SnapshotIO::loadWidgetConfigs(home.path()).summary.unit, "tokens");
}

// A wrong-typed field falls back to its default without losing its siblings, so source 7 becomes
// all while unit tokens survives. A widget entry that is not an object, such as an array or a
// string, is ignored. A top-level array or truncated text yields all defaults.
TEST(WidgetConfigs, ReadLenientlyAtEveryLevel) {
  struct Case {
    const char* file;
    WidgetConfigs expected;
  };
  WidgetConfigs summaryTokens;
  summaryTokens.summary = {"all", "tokens"};
  WidgetConfigs geminiPercent;
  geminiPercent.models = {"gemini", "percent"};
  const Case cases[] = {
      {R"({"summary":{"source":"all","unit":"tokens"}})", summaryTokens},
      {R"({"summary":{"unit":"tokens","source":7},"models":[1]})", summaryTokens},
      {R"({"models":{"source":"gemini","unit":"percent"},"session":"x"})", geminiPercent},
      {R"([1,2])", WidgetConfigs{}},
      {R"({"summ)", WidgetConfigs{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir home;
    home.write(".local/share/Brimvale/widget-config.json", c.file);
    EXPECT_EQ(SnapshotIO::loadWidgetConfigs(home.path()), c.expected);
  }
  // The unit text percent maps to the cost kind.
  EXPECT_EQ(geminiPercent.models.unitKind(), UnitKind::cost);
  EXPECT_EQ(summaryTokens.summary.unitKind(), UnitKind::tokens);
}

// Both all and a source with no entry give combined. Names exist only for real entries, so all and
// an unknown source have none.
TEST(WidgetPayload, LookupsFallBackToCombined) {
  WidgetPayload p;
  p.combined = sample();
  UsageSnapshot codex = sample();
  codex.provider = "gpt";
  p.sources["codex"] = codex;
  p.names["codex"] = "Codex CLI";
  EXPECT_EQ(p.snapshot({"all", "cost"}), p.combined);
  EXPECT_EQ(p.snapshot({"codex", "cost"}), codex);
  EXPECT_EQ(p.snapshot({"gemini", "cost"}), p.combined);
  EXPECT_FALSE(p.name({"gemini", "cost"}));
  EXPECT_FALSE(p.name({"all", "cost"}));
  EXPECT_EQ(p.name({"codex", "cost"}), "Codex CLI");

  WidgetConfigs configs;
  // The second set uses a widget name outside the known ones and stores nothing. So config returns
  // the default, and contribution stays untouched.
  configs.set({"codex", "tokens"}, "session");
  configs.set({"codex", "tokens"}, "nonsense");
  EXPECT_EQ(configs.config("session").source, "codex");
  EXPECT_EQ(configs.config("nonsense"), WidgetConfig{});
  EXPECT_EQ(configs.contribution, WidgetConfig{});
}

// Each set calls the change callback once and writes the config file before returning, so a second
// store on the same home reads identical configs.
TEST(WidgetSettingsStore, EveryChangeIsWrittenAtOnce) {
  test::TempDir home;
  int changes = 0;
  WidgetSettingsStore store(home.path(), [&] { ++changes; });
  store.set({"grok", "tokens"}, "contribution");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(SnapshotIO::loadWidgetConfigs(home.path()).contribution,
            (WidgetConfig{"grok", "tokens"}));
  WidgetSettingsStore reopened(home.path());
  EXPECT_EQ(reopened.configs(), store.configs());
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// Text from other programs' databases is not always UTF-8, and a number may
// be no number; neither may throw nor leave the widgets a file they cannot read.
TEST(SnapshotIO, BadTextIsRepairedAndAFileThatWouldNotReadBackIsNotWritten) {
  // A byte that is not UTF-8 must encode without throwing and read back replaced by a valid
  // sequence, with the surrounding text kept.
  test::TempDir home;
  WidgetPayload payload;
  payload.combined = sample();
  payload.combined->models[0].id =
      "a\xFF"
      "b";
  std::string encoded;
  ASSERT_NO_THROW(encoded = SnapshotIO::encodePayload(payload));
  ASSERT_TRUE(SnapshotIO::savePayload(home.path(), payload));
  EXPECT_EQ(SnapshotIO::loadPayload(home.path())->combined->models[0].id,
            "a\xEF\xBF\xBD"
            "b");
  ASSERT_TRUE(SnapshotIO::save(home.path(), sample()));

  const std::string folder = home / ".local/share/Brimvale";
  // The good files are read before the failing saves, so the checks after the loop can prove a
  // refused save leaves the earlier bytes in place.
  const auto goodPayload = readWholeFile(folder + "/widget-data.json");
  const auto goodSnapshot = readWholeFile(folder + "/snapshot.json");
  // Infinity and NaN have no JSON form. Both save calls return false, whether the bad total sits
  // in a plain snapshot or inside the payload.
  for (double bad :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    UsageSnapshot broken = sample();
    broken.totalCost = bad;
    payload.combined = broken;
    EXPECT_FALSE(SnapshotIO::save(home.path(), broken));
    EXPECT_FALSE(SnapshotIO::savePayload(home.path(), payload));
  }
  EXPECT_EQ(readWholeFile(folder + "/widget-data.json"), goodPayload);
  EXPECT_EQ(readWholeFile(folder + "/snapshot.json"), goodSnapshot);
}

// The status line shows one source: only that part of the payload is
// decoded, so damage elsewhere in the file does not matter to it.
TEST(SnapshotIO, OneSourceIsDecodedAlone) {
  test::TempDir home;
  // The payload comes from the encoder and is then edited as JSON, so the one good source entry
  // stays exactly as encodePayload wrote it.
  nlohmann::json payload = nlohmann::json::parse(SnapshotIO::encodePayload(
      WidgetPayload{sample(), {{"claudeCode", sample()}}, {{"claudeCode", "Claude Code"}}}));
  // Parts no snapshot decodes from: the whole payload no longer reads.
  payload["combined"] = "not a snapshot";
  payload["sources"]["codex"] = {{"days", 7}};
  payload["names"] = nullptr;
  home.write(".local/share/Brimvale/widget-data.json", payload.dump());
  EXPECT_FALSE(SnapshotIO::loadPayload(home.path()));
  // readSource decodes only the named entry, so it returns the untouched sample. The damaged entry
  // and the absent key both fail.
  const auto claude = SnapshotIO::readSource(home.path(), "claudeCode");
  ASSERT_TRUE(claude) << claude.error().description;
  EXPECT_EQ(*claude, sample());
  EXPECT_FALSE(SnapshotIO::readSource(home.path(), "codex"));
  EXPECT_FALSE(SnapshotIO::readSource(home.path(), "gemini"));
  // decodeSource takes the text and the key directly; none of these texts holds a decodable entry
  // under that key.
  for (const char* text : {"", "[]", "{\"sources\":[]}", "{\"sources\":{\"claudeCode\":1}}",
                           "{\"sources\":{\"claudeCode\":{}}"}) {
    EXPECT_FALSE(SnapshotIO::decodeSource(text, "claudeCode")) << text;
  }
}

// Anything running as the user can put a huge file where a small one
// belongs: it is refused from its size, never read.
TEST(SnapshotIO, FilesAboveTheCapAreRefusedUnread) {
  // After one byte is written, ftruncate extends each file to 2 GiB (2 << 30) without the test
  // writing that much, so only the size can cause the refusal.
  test::TempDir home;
  const std::string folder = SnapshotIO::directory(home.path());
  ASSERT_TRUE(createDirectories(folder));
  for (const char* file : {"widget-data.json", "snapshot.json", "widget-config.json"}) {
    const int fd = ::open((folder + "/" + file).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "{", 1), 1);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  const auto payload = SnapshotIO::readPayload(home.path());
  ASSERT_FALSE(payload);
  EXPECT_TRUE(isFileProblem(payload.error(), FileProblem::tooLarge)) << payload.error().description;
  const auto source = SnapshotIO::readSource(home.path(), "claudeCode");
  ASSERT_FALSE(source);
  EXPECT_TRUE(isFileProblem(source.error(), FileProblem::tooLarge));
  EXPECT_FALSE(SnapshotIO::load(home.path()));
  EXPECT_EQ(SnapshotIO::loadWidgetConfigs(home.path()), WidgetConfigs{});
  // Just below the cap is still read.
  std::string big = SnapshotIO::encodePayload(
      WidgetPayload{sample(), {{"claudeCode", sample()}}, {{"claudeCode", "Claude Code"}}});
  // The inserted text adds 13 characters beside the x run: the 12 of the opening padding key and
  // one closing quote. It goes before the final brace, so the JSON stays valid, and the total
  // comes to exactly kMaxFileBytes. A file of exactly the cap is therefore still read.
  big.insert(
      big.size() - 1,
      ",\"padding\":\"" + std::string(SnapshotIO::kMaxFileBytes - big.size() - 13, 'x') + "\"");
  ASSERT_EQ(big.size(), SnapshotIO::kMaxFileBytes);
  ASSERT_TRUE(writeFileAtomically(folder + "/widget-data.json", big));
  EXPECT_TRUE(SnapshotIO::readPayload(home.path()));
  EXPECT_TRUE(SnapshotIO::readSource(home.path(), "claudeCode"));
}

}  // namespace
}  // namespace brimvale
