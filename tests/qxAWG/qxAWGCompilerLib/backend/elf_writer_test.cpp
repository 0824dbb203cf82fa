#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/program_image.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

namespace qorvex::awg {
namespace {

TEST(ElfWriterTest, SegmentAlignmentIsRaisedAndOffsetsAgreeWithAddresses) {
  ElfWriter writer(elf::etExec);
  ElfSectionSpec wide;
  wide.name = ".wide";
  wide.flags = elf::shfAlloc;
  wide.addralign = 256;
  wide.bytes.assign(10, 1);
  const auto segment = writer.addSegment(elf::ptLoad, elf::pfR, 0x12345, 4);
  writer.attachSection(segment, writer.addSection(std::move(wide)));
  writer.addSection(".after", "abc", 3);
  const auto bytes = *writer.image();
  const ElfReader reader(bytes, "image");
  const auto& p = reader.segments().at(0);
  EXPECT_EQ(p.align, 256u);
  EXPECT_EQ(p.offset % 256, 0x12345u % 256);
  EXPECT_EQ(reader.getSection(".wide").address, 0x12345u);
  EXPECT_EQ(reader.getSection(".wide").offset, p.offset);
  const auto& after = reader.getSection(".after");
  EXPECT_GE(after.offset, p.offset + p.filesz) << "sections without segment after the segments";
  EXPECT_EQ(after.address, 0u);
}

TEST(ElfWriterTest, SameInputGivesTheSameBytes) {
  auto make = [] {
    ElfWriter writer(elf::etExec);
    writer.setLoadAddress(0x40);
    writer.addText({1, 2, 3});
    writer.addSection(".x", "12345", 5);
    return *writer.image();
  };
  EXPECT_EQ(make(), make());
}

// Past the 16-bit counts or the 32-bit offsets of ELF32 the image is
// refused, never written with wrapped fields.
TEST(ElfWriterLimitTest, TooManySectionsAreRefused) {
  ElfWriter writer(elf::etDyn);
  while (writer.sectionCount() < elf::maxSections) writer.addSection(".s", nullptr, 0);
  ASSERT_TRUE(writer.image().has_value());
  writer.addSection(".one_more", nullptr, 0);
  EXPECT_FALSE(writer.image().has_value());
  std::ostringstream out;
  EXPECT_FALSE(writer.save(out));
  EXPECT_TRUE(out.str().empty());
}

TEST(ElfWriterLimitTest, TooManySegmentsAreRefused) {
  ElfWriter writer(elf::etExec);
  for (std::uint64_t i = 0; i < elf::maxSegments; ++i) writer.addSegment(elf::ptLoad, elf::pfR, 0, 4);
  ASSERT_TRUE(writer.image().has_value());
  writer.addSegment(elf::ptLoad, elf::pfR, 0, 4);
  EXPECT_FALSE(writer.image().has_value());
}

TEST(ElfWriterLimitTest, AnImagePastTheSizeLimitIsRefused) {
  ElfWriter writer(elf::etDyn);
  const std::vector<std::uint8_t> bytes(4000, 7);
  writer.addSection(".big", bytes.data(), bytes.size());
  const auto size = writer.image()->size();
  writer.setImageSizeLimit(size);
  EXPECT_TRUE(writer.image().has_value());
  writer.setImageSizeLimit(size - 1);
  EXPECT_FALSE(writer.image().has_value());
}

TEST(ElfWriterLimitTest, AnAddressPast32BitsIsRefused) {
  ElfWriter writer(elf::etExec);
  writer.setLoadAddress(std::uint64_t{1} << 32);
  writer.addText({0});
  EXPECT_FALSE(writer.image().has_value());
}

TEST(ElfWriterLimitTest, FailedStreamIsRefused) {
  ElfWriter writer(elf::etExec);
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(writer.save(out));
}

ProgramImageInput minimalProgram() {
  ProgramImageInput in;
  in.deviceType = 16;
  in.machineWords = {0x40000000, 0};
  in.elfFileName = "dir/out.elf";
  return in;
}

std::string compileErrorOf(const ProgramImageInput& in) {
  try {
    writeProgramImage(in);
  } catch (const QXAWGCompilerException& e) {
    return e.what();
  }
  return "no exception";
}

TEST(ProgramImageTest, SameInputGivesTheSameBytesOnEightThreadsAtOnce) {
  auto in = minimalProgram();
  in.compressSources = true;
  in.source = std::string(100000, 'x');
  in.requiredOptions = {"B", "A"};
  for (int i = 0; i < 50; ++i) {
    ElfWaveform w;
    w.name = "w" + std::to_string(i);
    w.waveIndex = 49 - i;
    w.address = 0x1000u * static_cast<std::uint64_t>(i);
    w.encoded.assign(128, static_cast<std::uint8_t>(i));
    in.waveforms.push_back(w);
  }
  const auto expected = writeProgramImage(in);
  std::vector<std::future<std::vector<std::uint8_t>>> images;
  for (int t = 0; t < 8; ++t) images.push_back(std::async(std::launch::async, [&in] { return writeProgramImage(in); }));
  for (auto& image : images) {
    ASSERT_EQ(image.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(image.get(), expected);
  }
}

TEST(ProgramImageTest, NoMachineWordsIsNothingToWrite) {
  auto in = minimalProgram();
  in.machineWords.clear();
  EXPECT_EQ(compileErrorOf(in), "nothing to write, empty input");
}

TEST(ProgramImageTest, TooManyWaveformSectionsIsCouldNotWrite) {
  auto in = minimalProgram();
  in.waveforms.resize(elf::maxSections);
  for (std::size_t i = 0; i < in.waveforms.size(); ++i) in.waveforms[i].name = std::to_string(i);
  EXPECT_EQ(compileErrorOf(in), "Could not write to file 'dir/out.elf': invalid path or filename");
}

TEST(ProgramImageTest, AbsoluteWaveformBelowTheRunningEndIsAnInternalError) {
  auto in = minimalProgram();
  in.deviceType = 1;
  in.waveMemoryStart = 0x100;
  ElfWaveform w;
  w.name = "low";
  w.address = 0x40;
  w.length = 32;
  w.encoded.assign(64, 0);
  in.waveforms.push_back(w);
  EXPECT_THROW(writeProgramImage(in), QXInternalException);
}

TEST(ProgramImageTest, JsonRecordsEscapeAsThePropertyTreeWriterDoes) {
  EXPECT_EQ(argumentsJson("a/b.elf", "", {}), "{\"destination\":\"a\\/b.elf\",\"waves\":\"\"}\n");
  EXPECT_EQ(argumentsJson("x\x01\xc3\xa9", "s.cadl", {"w1", "w\"2"}),
            "{\"destination\":\"x\\u0001\xc3\xa9\",\"source\":\"s.cadl\",\"waves\":[\"w1\",\"w\\\"2\"]}\n");
  EXPECT_EQ(versionJson(2, 0, {}), "{\"compiler\":\"386048378\",\"target\":\"mosket\",\"bitstream\":\"68841\"}\n");
  EXPECT_EQ(versionJson(8, 1, {"B", "A"}),
            "{\"compiler\":\"386048378\",\"target\":\"taldor\",\"bitstream\":\"68491\",\"external_triggering\":"
            "\"dio\",\"required_options\":[\"A\",\"B\"]}\n");
}

TEST(ProgramImageTest, LineTableSkipsEntriesWithoutInstructionAndCountsLabels) {
  AsmList list(5);
  list[0].instruction.opcode = opLabel;
  list[1].instruction.opcode = asOpcode(opcode::addi);
  list[1].line = 7;
  list[2].instruction.opcode = opNone;
  list[3].instruction.opcode = opLabel;
  list[4].instruction.opcode = asOpcode(opcode::jmp);
  list[4].line = 9;
  const auto bytes = lineTable(list);
  ASSERT_EQ(bytes.size(), 32u);
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < bytes.size(); i += 4) words.push_back(elf::load32(bytes.data() + i));
  EXPECT_EQ(words, (std::vector<std::uint32_t>{0, 0, 2, 7, 1, 1, 4, 9}));
}

}  // namespace
}  // namespace qorvex::awg
