// The counted stream's position is the file's size at every moment, across
// its buffer's boundary, with writes larger than the buffer, and appending.
#include "qxInterface/qxCore/save/common/counted_file_stream.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace qorvex {
namespace {

struct WriteCase {
  const char* label;
  std::size_t pieceSize;  // bytes written at a time
  std::size_t pieces;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

class CountedFileStreamWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CountedFileStreamWrites, PositionIsTheFileSizeAndTheBytesArrive) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto path = (dir / "f.csv").string();
  CountedFileStream out;
  out.open(path, std::ios::out | std::ios::trunc);
  ASSERT_TRUE(out.is_open());
  std::string expected;
  for (std::size_t i = 0; i < c.pieces; ++i) {
    const std::string piece(c.pieceSize, static_cast<char>('a' + i % 26));
    if (c.pieceSize == 1) {
      out.put(piece[0]);
    } else {
      out << piece;
    }
    expected += piece;
    ASSERT_EQ(out.position(), expected.size()) << "after piece " << i;
    ASSERT_EQ(out.tellp(), static_cast<std::streamoff>(expected.size()));
  }
  out.close();
  EXPECT_FALSE(out.fail());
  EXPECT_EQ(test::readFile(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CountedFileStreamWrites,
    ::testing::Values(WriteCase{"SingleCharactersOverTheBuffer", 1, CountedFileBuf::kBufferSize + 3},
                      WriteCase{"LinesAcrossTheBoundary", 1000, 200},
                      WriteCase{"PiecesOfTheBufferSize", CountedFileBuf::kBufferSize, 3},
                      WriteCase{"PiecesLargerThanTheBuffer", 3 * CountedFileBuf::kBufferSize + 7, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CountedFileStream, AppendingCountsTheEarlierBytes) {
  test::TempDir dir;
  const auto path = test::writeFile(dir / "f.csv", "12345").string();
  CountedFileStream out;
  out.open(path, std::ios::out | std::ios::app);
  EXPECT_EQ(out.position(), 5u);
  out << "678";
  EXPECT_EQ(out.position(), 8u);
  out.close();
  EXPECT_EQ(test::readFile(path), "12345678");
}

TEST(CountedFileStream, AFailedWriteFailsTheStreamAndKeepsItsErrno) {
  CountedFileStream out;
  out.open("/dev/full", std::ios::out | std::ios::trunc);
  ASSERT_TRUE(out.is_open());
  out << std::string(3 * CountedFileBuf::kBufferSize, 'x');
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.error(), ENOSPC);
  out.clear();
  out.close();
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.error(), ENOSPC);
}

TEST(CountedFileStream, AnAbandonedStreamWritesNothingMore) {
  test::TempDir dir;
  const auto path = (dir / "f.csv").string();
  CountedFileStream out;
  out.open(path, std::ios::out | std::ios::trunc);
  out << "pending";
  out.abandon();
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(test::readFile(path), "");
}

TEST(CountedFileStream, AnUnopenablePathFailsWithErrno) {
  CountedFileStream out;
  errno = 0;
  out.open("/nonexistent-dir/f.csv", std::ios::out | std::ios::trunc);
  EXPECT_FALSE(out.is_open());
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace qorvex
