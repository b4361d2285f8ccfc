/*
 * Checks `readCappedFile`, which reads a file only when it is a regular file no larger than a
 * given cap. Otherwise it returns an error carrying a `FileProblem` kind and a text description.
 * Each case names a file made in a temporary folder, the cap, and either the expected bytes or the
 * expected problem and part of its description. Every description must also contain the folder's
 * path.
 */
#include "platform/capped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_env.h"

namespace brimvale {
namespace {

TEST(CappedFile, ReadsUpToTheCapAndRefusesWhatIsNotASmallRegularFile) {
  test::TempDir dir;
  dir.write("small.json", "{}");
  dir.write("exact", std::string(64, 'x'));
  dir.write("over", std::string(65, 'x'));
  dir.write("folder/inside", "x");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A sparse file of 2 GiB: refused from its size, never read.
  {
    const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // `ftruncate` makes a 2 GiB file without writing its data, so reading it whole would be slow.
    // The case shows the file is refused by its size alone.
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  struct Case {
    const char* file;
    std::size_t cap;
    std::optional<std::string> bytes;
    FileProblem problem;  // when no bytes
    std::string says;     // part of the description
  } cases[] = {
      {"small.json", 64, "{}", {}, ""},
      {"exact", 64, std::string(64, 'x'), {}, ""},
      {"over", 64, std::nullopt, FileProblem::tooLarge, "more than the 0.0 MiB it may hold"},
      {"huge", std::size_t{8} << 20, std::nullopt, FileProblem::tooLarge,
       "huge is 2048.0 MiB, more than the 8.0 MiB it may hold; it is not read"},
      {"folder", 64, std::nullopt, FileProblem::notRegular, "not a regular file"},
      {"pipe", 64, std::nullopt, FileProblem::notRegular, "not a regular file"},
      {"missing", 64, std::nullopt, FileProblem::missing, "missing"},
      {"small.json/below", 64, std::nullopt, FileProblem::missing, "below"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto read = readCappedFile(dir / c.file, c.cap);
    ASSERT_EQ(read.ok(), c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(*read, *c.bytes);
      continue;
    }
    EXPECT_TRUE(isFileProblem(read.error(), c.problem)) << read.error().description;
    EXPECT_NE(read.error().description.find(c.says), std::string::npos) << read.error().description;
    // Each description includes the temporary folder's path, so the message says which file was
    // refused.
    EXPECT_NE(read.error().description.find(dir.path()), std::string::npos);
  }
}

}  // namespace
}  // namespace brimvale
