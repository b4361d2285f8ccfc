// Replays the fuzzers' seeds and every input kept under
// tests/fuzz-regressions/<target>/ (each one a past finding) through the
// entry points the fuzzers drive, in every build; and runs the CLI on homes
// whose files are those seeds with bytes flipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "entries.h"
#include "support/run_process.h"
#include "support/test_env.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below folder/<target>/, by target; a folder named after no
// target is a mistake worth failing on.
std::vector<std::pair<const fuzz::Target*, fs::path>> inputs(const fs::path& folder) {
  std::vector<std::pair<const fuzz::Target*, fs::path>> found;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator(folder, ec)) {
    if (!dir.is_directory()) continue;
    const fuzz::Target* target = fuzz::findTarget(dir.path().filename().string());
    EXPECT_TRUE(target) << "no fuzz target named " << dir.path().filename();
    if (!target) continue;
    for (const auto& file : fs::directory_iterator(dir.path()))
      if (file.is_regular_file()) found.emplace_back(target, file.path());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return found;
}

TEST(FuzzRegressions, EverySeedAndKeptFindingRunsCleanly) {
  size_t seeds = 0;
  for (const auto& [target, file] : inputs(BRIMVALE_FUZZ_CORPUS)) {
    SCOPED_TRACE(file.string());
    const std::string bytes = bytesOf(file);
    target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++seeds;
  }
  // Every target has at least one seed.
  for (const auto& target : fuzz::targets())
    EXPECT_TRUE(fs::exists(fs::path(BRIMVALE_FUZZ_CORPUS) / target.name)) << target.name;
  EXPECT_GE(seeds, fuzz::targets().size());
  for (const auto& [target, file] : inputs(BRIMVALE_FUZZ_REGRESSIONS)) {
    SCOPED_TRACE(file.string());
    const std::string bytes = bytesOf(file);
    target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

// The CLI on a home where every file a tool would leave is one of the seeds
// with a few bytes flipped: it must exit 0 and print JSON.
TEST(FuzzRegressions, TheCliSurvivesHomesOfDamagedSeeds) {
  std::mt19937 rng(19);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    test::TempDir home, tmp;
    for (const auto& [target, file] : inputs(BRIMVALE_FUZZ_CORPUS)) {
      if (std::string_view(target->homePath).empty()) continue;
      std::string bytes = bytesOf(file);
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips && !bytes.empty(); ++i)
        bytes[rng() % bytes.size()] ^= static_cast<char>(1u << (rng() % 8));
      home.write(target->homePath, bytes);
    }
    auto result = test::runProcess({test::cliPath(), "--home", home.path(), "--json", "--offline",
                                    "--now", "2026-06-10T12:00:00Z", "--source", "claudeCode",
                                    "--source", "codex", "--source", "gemini", "--source", "gjc",
                                    "--source", "cursor", "--source", "grok"},
                                   {{"TMPDIR", tmp.path()}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(nlohmann::json::parse(result.out, nullptr, false).is_discarded()) << result.out;
  }
}

}  // namespace
}  // namespace brimvale
