/*
 * Runs extractTarball on archives built by the release fixture. The tests check that links whose
 * targets stay inside the output folder are kept, and that a set-uid bit is dropped while owner
 * execute survives. They also check that the byte and entry-count limits refuse an archive with a
 * message. The extract helper rewrites the archive and recreates an empty out folder on each call,
 * so several extractions can share one TempDir.
 */
#include "update/tarball.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_env.h"
#include "update/release_fixture.h"

namespace brimvale {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

std::optional<std::string> extract(const test::TempDir& dir, const std::vector<TarEntry>& entries,
                                   const TarballLimits& limits = {}) {
  std::ofstream(dir / "a.tar.gz", std::ios::binary) << test::tarballBytes(entries);
  fs::remove_all(dir / "out");
  fs::create_directory(dir / "out");
  return extractTarball(dir / "a.tar.gz", dir / "out", limits);
}

TEST(TarballTest, LinksThatStayInsideAreKept) {
  test::TempDir dir;
  const auto error = extract(
      dir, {TarEntry::dir("./"), TarEntry::dir("./b/"), TarEntry::dir("b/lib"),
            TarEntry::file("b/lib/libx.so.1", "elf", 0755),
            TarEntry::symlink("b/lib/libx.so", "libx.so.1"),
            TarEntry::symlink("b/lib/up", "../lib/./libx.so.1"),
            TarEntry::hardlink("b/lib/copy", "b/lib/libx.so.1"),
            TarEntry::file("b/suid", "x", 04755)});
  ASSERT_FALSE(error) << *error;
  // Names such as ./ and ./b/ are expected to be normalised: the root entry vanishes and b appears
  // once, without its trailing slash.
  EXPECT_EQ(test::treeOf(dir / "out"),
            (std::map<std::string, std::string>{{"b", "/"},
                                                {"b/lib", "/"},
                                                {"b/lib/libx.so.1", "elf"},
                                                {"b/lib/libx.so", "-> libx.so.1"},
                                                {"b/lib/up", "-> ../lib/./libx.so.1"},
                                                {"b/lib/copy", "elf"},
                                                {"b/suid", "x"}}));
  EXPECT_EQ(fs::status(dir / "out/b/suid").permissions() & fs::perms::set_uid, fs::perms::none);
  EXPECT_NE(fs::status(dir / "out/b/lib/libx.so.1").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST(TarballTest, ArchivesBeyondTheLimitsAreRefused) {
  test::TempDir dir;
  // Two 600-byte files total 1,200 bytes, above the byte limit of 1,000, while two entries stay
  // under the entry limit of 10, so only the size can be the reason.
  EXPECT_EQ(extract(dir, {TarEntry::file("a", std::string(600, 'a')),
                          TarEntry::file("b", std::string(600, 'b'))},
                    TarballLimits{1000, 10}),
            "압축 파일이 너무 큽니다");
  // Three directories hold no bytes, so only the entry limit of 2 can refuse them.
  EXPECT_EQ(extract(dir, {TarEntry::dir("a"), TarEntry::dir("b"), TarEntry::dir("c")},
                    TarballLimits{1000, 2}),
            "압축 파일의 항목이 너무 많습니다");
}

}  // namespace
}  // namespace brimvale
