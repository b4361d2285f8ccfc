#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_env.h"

namespace brimvale {
namespace {

size_t entries(const std::string& folder) {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(AtomicFile, ReplacesContentWithTheGivenMode) {
  test::TempDir dir;
  const std::string file = dir / "a.json";
  ASSERT_TRUE(writeFileAtomically(file, "old"));
  ASSERT_TRUE(writeFileAtomically(file, "new content", 0600));
  EXPECT_EQ(readWholeFile(file), "new content");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, FailureLeavesNoTemporaryFileAndTheOldTargetIntact) {
  test::TempDir dir;
  // The target is a non-empty folder, so the final rename fails.
  dir.write("target/keep", "x");
  auto written = writeFileAtomically(dir / "target", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(readWholeFile(dir / "target/keep"), "x");
  // A missing folder fails up front.
  EXPECT_FALSE(writeFileAtomically(dir / "missing/file", "bytes"));
  EXPECT_FALSE(readWholeFile(dir / "target"));  // a folder is not a file
}

TEST(AtomicFile, WriteAllWritesEveryByteOrReportsTheFailure) {
  test::TempDir dir;
  const std::string file = dir / "out.bin";
  std::string bytes(3 << 20, 'x');
  bytes.back() = 'y';
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(writeAll(fd, bytes));
  ::close(fd);
  EXPECT_EQ(readWholeFile(file), bytes);
  fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(writeAll(fd, "more"));  // not open for writing
  ::close(fd);
  EXPECT_EQ(readWholeFile(file), bytes);
}

// Small files a stranger could plant: too large, a folder or a named pipe
// (which would block a plain open until a writer came) read as nothing.
TEST(AtomicFile, BoundedReadsRefuseWhatIsNotASmallRegularFile) {
  test::TempDir dir;
  dir.write("small.json", "{}");
  dir.write("large.json", std::string(65, 'x'));
  dir.write("folder/inside", "x");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(readBoundedFile(dir / "small.json", 64), "{}");
  EXPECT_EQ(readBoundedFile(dir / "large.json", 65), std::string(65, 'x'));
  EXPECT_FALSE(readBoundedFile(dir / "large.json", 64));
  EXPECT_FALSE(readBoundedFile(dir / "folder"));
  EXPECT_FALSE(readBoundedFile(dir / "pipe"));
  EXPECT_FALSE(readWholeFile(dir / "pipe"));
  EXPECT_FALSE(readBoundedFile(dir / "missing"));
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// Files are created as open() would create them: the requested mode less the
// umask; a narrow mode (tokens) never widens.
TEST(AtomicFile, NewFilesHonourTheUmask) {
  test::TempDir dir;
  struct Case {
    mode_t umask, requested, expected;
  } cases[] = {
      {022, 0666, 0644}, {077, 0666, 0600}, {077, 0600, 0600}, {0, 0600, 0600}, {027, 0666, 0640}};
  const mode_t old = ::umask(022);
  for (const Case& c : cases) {
    ::umask(c.umask);
    EXPECT_EQ(processUmask(), c.umask);
    const std::string file = dir / "f";
    ASSERT_TRUE(writeFileAtomically(file, "x", c.requested));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << c.umask << " " << c.requested;
  }
  ::umask(old);
}

}  // namespace
}  // namespace brimvale

namespace brimvale {
namespace {

// Folders hold exchange files, settings and tokens: the ones made here are
// the user's alone whatever the umask, and folders already there keep their
// mode.
TEST(AtomicFile, CreatedFoldersAre0700WhateverTheUmask) {
  const mode_t old = ::umask(022);
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0700}}) {
    SCOPED_TRACE(mask);
    test::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "kept").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "kept").c_str(), 0755), 0);
    ::umask(mask);
    ASSERT_TRUE(createDirectories(dir / "kept/a/b/c"));
    ASSERT_TRUE(createDirectories(dir / "kept/a/b/c"));  // there already: fine
    ::umask(022);
    for (const char* made : {"kept/a", "kept/a/b", "kept/a/b/c"}) {
      struct stat st {};
      ASSERT_EQ(::stat((dir / made).c_str(), &st), 0) << made;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    struct stat kept {};
    ASSERT_EQ(::stat((dir / "kept").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0755u);
  }
  ::umask(old);
  test::TempDir dir;
  dir.write("file", "x");
  EXPECT_FALSE(createDirectories(dir / "file"));
  EXPECT_FALSE(createDirectories(dir / "file/below"));
}

}  // namespace
}  // namespace brimvale
