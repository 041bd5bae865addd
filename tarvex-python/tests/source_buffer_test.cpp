#include "tarvex_python/intake/source_buffer.h"

#include <cstdint>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_directory.h"

namespace tarvex {
namespace {

using testing::TempDirectory;

TEST(ReadFileBytesTest, ReadsWholeFilesOfEverySize) {
  TempDirectory dir;
  std::string big(100000, 'x');
  big[99999] = 'y';
  for (const std::string &content : {std::string(), std::string("a"), big}) {
    Result<SourceBuffer, std::error_code> read = read_file_bytes(dir.write("f.py", content));
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->text(), content);
    EXPECT_EQ(read->text().data()[read->size()], '\0');
  }
}

TEST(ReadFileBytesTest, FileWhoseSizeIsNotKnownInAdvanceIsReadToTheEnd) {
  // Files of this kind report size 0 and yet have content.
  Result<SourceBuffer, std::error_code> read = read_file_bytes("/proc/self/status");
  if (!read.ok())
    GTEST_SKIP() << "no /proc here";
  EXPECT_TRUE(read->text().starts_with("Name:"));
  EXPECT_EQ(read->text().data()[read->size()], '\0');
}

TEST(ReadFileBytesTest, FailuresCarryThePlatformError) {
  TempDirectory dir;
  Result<SourceBuffer, std::error_code> missing = read_file_bytes(dir.path() / "none.py");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  Result<SourceBuffer, std::error_code> directory = read_file_bytes(dir.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), std::errc::is_a_directory);
}

TEST(ReadFileBytesTest, SpecialFilesAreRefused) {
  TempDirectory dir;
  std::filesystem::path fifo = dir.path() / "pipe.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path &path : {fifo, std::filesystem::path("/dev/null")}) {
    Result<SourceBuffer, std::error_code> read = read_file_bytes(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error(), not_a_regular_file_error());
  }
}

// A file over the limit is refused from its size, before any of it is read: here a sparse file
// of 5 GiB, which reading would take 5 GiB of memory to hold.
TEST(ReadFileBytesTest, FileOverTheLimitIsRefusedUnread) {
  TempDirectory dir;
  std::filesystem::path ten = dir.write("ten.py", "0123456789");
  Result<SourceBuffer, std::error_code> at_limit = read_file_bytes(ten, 10);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->text(), "0123456789");
  Result<SourceBuffer, std::error_code> over = read_file_bytes(ten, 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), std::errc::file_too_large);

  std::filesystem::path huge = dir.write("huge.py");
  std::filesystem::resize_file(huge, uintmax_t{5} << 30);
  Result<SourceBuffer, std::error_code> refused = read_file_bytes(huge, UINT32_MAX);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), std::errc::file_too_large);

  // A file that reports no size is stopped once what it gives passes the limit.
  Result<SourceBuffer, std::error_code> grown = read_file_bytes("/proc/self/status", 16);
  ASSERT_FALSE(grown.ok());
  if (grown.error() != std::errc::no_such_file_or_directory) { // else there is no /proc here
    EXPECT_EQ(grown.error(), std::errc::file_too_large);
  }
}

TEST(SourceBufferTest, DefaultBufferIsEmptyText) {
  SourceBuffer empty;
  EXPECT_TRUE(empty.text().empty());
  EXPECT_NE(empty.text().data(), nullptr);
  EXPECT_EQ(empty.text().data()[0], '\0');
}

} // namespace
} // namespace tarvex
