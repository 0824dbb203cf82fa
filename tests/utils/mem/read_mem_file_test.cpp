#include "utils/mem/read_mem_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qorvex {
namespace {

using test::TempDir;

struct Result {
  int code;
  int extent;
  std::vector<unsigned char> bytes;
};

Result readText(const std::string& text, unsigned size = 32) {
  TempDir dir;
  const auto file = test::writeFile(dir / "image.mem", text);
  Result r{0, -1, std::vector<unsigned char>(size, 0xEE)};
  r.code = writeBuffer(file.c_str(), r.bytes.data(), size, &r.extent);
  return r;
}

std::vector<unsigned char> bytes(std::initializer_list<int> values, std::size_t size = 32) {
  std::vector<unsigned char> out(size, 0);
  std::size_t i = 0;
  for (int v : values) out[i++] = static_cast<unsigned char>(v);
  return out;
}

TEST(ReadMemFile, EmptyFile) {
  const auto r = readText("");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.extent, 0);
  EXPECT_EQ(r.bytes, bytes({}));
}

TEST(ReadMemFile, AddressAndData) {
  const auto r = readText("@10\n0102\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bytes[16], 0x01);
  EXPECT_EQ(r.bytes[17], 0x02);
  EXPECT_EQ(r.extent, 18);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
}

TEST(ReadMemFile, DataWordsLeftToRight) {
  EXPECT_EQ(readText("DEADBEEF ").bytes, bytes({0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(readText("ABC\t").bytes, bytes({0x0A, 0xBC}));
  EXPECT_EQ(readText("a\r\nb\n").bytes, bytes({0x0A, 0x0B}));
}

TEST(ReadMemFile, AddressesMayGoBackwards) {
  const auto r = readText("@4 1122 @0 33 @5 44 ");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bytes, bytes({0x33, 0, 0, 0, 0x11, 0x44}));
  EXPECT_EQ(r.extent, 6) << "just past the highest byte written";
  const auto empty = readText("11 @ 22 ");
  EXPECT_EQ(empty.bytes, bytes({0x22})) << "an empty address reads as 0";
}

TEST(ReadMemFile, Comments) {
  EXPECT_EQ(readText("// note\n01 /* x\n y */ 02\n").bytes, bytes({1, 2}));
  EXPECT_EQ(readText("01// directly after a token\n02 ").bytes, bytes({1, 2}));
  EXPECT_EQ(readText("01/* block */02 ").bytes, bytes({1, 2}));
  EXPECT_EQ(readText("/*/ 01 ").bytes, bytes({1})) << "slash, star, slash is a complete comment";
  EXPECT_EQ(readText("/* ** */ 01 ").bytes, bytes({1}));
  EXPECT_EQ(readText("// no line end").code, 0);
}

TEST(ReadMemFile, DisallowedCharacters) {
  EXPECT_EQ(readText("01#\n").code, QX_ERROR_COMMAND);
  EXPECT_EQ(readText("0g ").code, QX_ERROR_COMMAND);
  EXPECT_EQ(readText("x").code, QX_ERROR_COMMAND);
  EXPECT_EQ(readText("/x").code, QX_ERROR_COMMAND);
  EXPECT_EQ(readText("@1g").code, QX_ERROR_COMMAND);
  const auto r = readText("0102 03;");
  EXPECT_EQ(r.code, QX_ERROR_COMMAND);
  EXPECT_EQ(r.bytes, bytes({1, 2})) << "bytes stored before a failure stay";
  EXPECT_EQ(r.extent, 2);
}

TEST(ReadMemFile, WritesBeyondTheBuffer) {
  const auto r = readText("0102030405\n", 4);
  EXPECT_EQ(r.code, QX_ERROR_LENGTH);
  EXPECT_EQ(r.extent, 4);
  EXPECT_EQ(r.bytes, bytes({1, 2, 3, 4}, 4));
  EXPECT_EQ(readText("@4 01 ", 4).code, QX_ERROR_LENGTH);
  EXPECT_EQ(readText("@FFFFFFFFFFFF 01 ", 4).code, QX_ERROR_LENGTH) << "addresses saturate";
  EXPECT_EQ(readText("@4 ", 4).code, 0) << "an address alone writes nothing";
}

TEST(ReadMemFile, LongTokens) {
  EXPECT_EQ(readText(std::string(4095, '0') + " ", 4096).code, 0);
  EXPECT_EQ(readText(std::string(4096, '0') + " ", 4096).code, QX_ERROR_LENGTH);
  EXPECT_EQ(readText("@" + std::string(4096, '0') + " ").code, QX_ERROR_LENGTH);
}

TEST(ReadMemFile, TokensAcrossBlockBoundaries) {
  // The 4096-byte read blocks do not split tokens.
  std::string text(4094, ' ');
  text += "0102 ";
  EXPECT_EQ(readText(text).bytes, bytes({1, 2}));
}

TEST(ReadMemFile, EndOfFileEndsAToken) {
  const auto r = readText("0102");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bytes, bytes({1, 2}));
  EXPECT_EQ(r.extent, 2);
  EXPECT_EQ(readText("01 /").code, QX_ERROR_COMMAND) << "a lone '/' at the end";
}

TEST(ReadMemFile, MissingFile) {
  std::vector<unsigned char> buf(8, 0xEE);
  int extent = -1;
  EXPECT_EQ(writeBuffer("/nonexistent/image.mem", buf.data(), 8, &extent), QX_ERROR_FILE);
  EXPECT_EQ(buf, std::vector<unsigned char>(8, 0));
  EXPECT_EQ(extent, 0);
  EXPECT_EQ(writeBuffer(nullptr, buf.data(), 8, nullptr), QX_ERROR_FILE);
  TempDir dir;
  EXPECT_EQ(writeBuffer(dir.str().c_str(), buf.data(), 8, nullptr), QX_ERROR_FILE) << "a directory";
}

TEST(ReadMemFile, ExtentIsOptional) {
  TempDir dir;
  const auto file = test::writeFile(dir / "a.mem", "0102\n");
  std::vector<unsigned char> buf(4, 0);
  EXPECT_EQ(writeBuffer(file.c_str(), buf.data(), 4, nullptr), 0);
  EXPECT_EQ(buf[1], 2);
}

}  // namespace
}  // namespace qorvex
