#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>

namespace qorvex::awg {
namespace {

// A program-like image: a waveform segment with a gap section, a mapped
// placeholder, the text segment and two plain sections.
std::vector<std::uint8_t> sampleImage() {
  ElfWriter writer(elf::etExec);
  writer.setLoadAddress(0x1000);
  ElfWaveform w;
  w.name = "w1";
  w.address = 0x200;
  w.encoded.assign(96, 0x5a);
  w.encodedSize = 96;
  writer.addWaveform(false, 64, w);
  ElfWaveform p;
  p.name = "w2";
  p.address = 0x800;
  p.placeholder = true;
  p.encodedSize = 512;
  writer.addWaveform(true, 0, p);
  writer.addText({0x41000005, 0});
  writer.addSection(".c", "source", 6);
  writer.addSection(".empty", nullptr, 0);
  return *writer.image();
}

std::string whatOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ElfException& e) {
    return e.what();
  }
  return "no exception";
}

TEST(ElfReaderTest, ReadsWhatTheWriterWrote) {
  const auto bytes = sampleImage();
  const ElfReader reader(bytes, "image");
  EXPECT_EQ(reader.header().type, 2);
  EXPECT_EQ(reader.header().entry, 0x1000u);
  EXPECT_EQ(reader.header().phoff, 52u);
  EXPECT_EQ(reader.header().shstrndx, 1);
  ASSERT_EQ(reader.sections().size(), 8u);
  EXPECT_EQ(reader.sections()[1].name, ".shstrtab");
  const auto& gap = reader.getSection(".dd_w1");
  const auto& wave = reader.getSection(".wf_w1");
  EXPECT_EQ(gap.size, 64u);
  EXPECT_EQ(gap.address, 0x200u - 64);
  EXPECT_EQ(wave.address, 0x200u);
  EXPECT_EQ(wave.offset, gap.offset + 64);
  EXPECT_EQ(std::vector<std::uint8_t>(wave.data.begin(), wave.data.end()), std::vector<std::uint8_t>(96, 0x5a));
  const auto& placeholder = reader.getSection(".wf_w2");
  EXPECT_EQ(placeholder.type, elf::shtNobits);
  EXPECT_EQ(placeholder.size, 512u);
  EXPECT_TRUE(placeholder.data.empty());
  ASSERT_EQ(reader.segments().size(), 3u);
  EXPECT_EQ(reader.segments()[1].filesz, 0u);
  EXPECT_EQ(reader.segments()[1].memsz, 512u);
  EXPECT_EQ(reader.segments()[2].vaddr, 0x1000u);
  EXPECT_EQ(reader.segments()[2].flags, elf::pfR | elf::pfX);
  ASSERT_NE(reader.text(), nullptr);
  EXPECT_EQ(reader.text()->data.size(), 8u);
  ASSERT_EQ(reader.waveformSections().size(), 2u);
  EXPECT_EQ(reader.waveformSections()[0]->name, ".wf_w1");
  EXPECT_EQ(whatOf([&] { (void)reader.getSection(".nothere"); }), "ELF Exception: section '.nothere' not found");
  EXPECT_EQ(reader.header().shoff + 8 * elf::sectionHeaderSize, bytes.size()) << "section table last";
}

// A borrowing reader parses the caller's bytes in place: the same result,
// with every section pointing into the caller's buffer.
TEST(ElfReaderTest, BorrowedBytesAreParsedInPlace) {
  const auto bytes = sampleImage();
  const ElfReader copied(bytes, "image");
  const ElfReader borrowed(ElfReader::Borrowed{}, bytes, "image");
  ASSERT_EQ(borrowed.sections().size(), copied.sections().size());
  for (std::size_t i = 0; i < copied.sections().size(); ++i) {
    const auto& b = borrowed.sections()[i];
    const auto& c = copied.sections()[i];
    EXPECT_EQ(b.name, c.name);
    EXPECT_EQ(std::vector<std::uint8_t>(b.data.begin(), b.data.end()), std::vector<std::uint8_t>(c.data.begin(), c.data.end()));
    if (!b.data.empty()) {
      EXPECT_EQ(b.data.data(), bytes.data() + b.offset) << b.name;
    }
  }
  EXPECT_EQ(borrowed.segments().size(), copied.segments().size());
  ASSERT_NE(borrowed.text(), nullptr);
  EXPECT_EQ(borrowed.text()->name, ".text");
  auto damaged = bytes;
  damaged.resize(40);
  EXPECT_EQ(whatOf([&] { ElfReader r(ElfReader::Borrowed{}, damaged, "prog.elf"); }),
            "ELF Exception: 'prog.elf' is damaged: the ELF header is truncated");
}

// Many sections naming one long string: each name is a view of the string
// table, so the reader holds the name once, not once per section.
TEST(ElfReaderTest, SectionNamesAreViewsIntoTheStringTable) {
  ElfWriter writer(elf::etDyn);
  const std::string longName = ".wf_" + std::string(4096, 'n');
  for (int i = 0; i < 200; ++i) writer.addSection(longName, "x", 1);
  auto bytes = *writer.image();
  const ElfReader original(bytes, "image");
  // Point every section's name at the first one's.
  const auto entry = [&](std::uint32_t i) {
    return bytes.data() + original.header().shoff + std::uint64_t{i} * original.header().shentsize;
  };
  std::optional<std::uint32_t> firstName;
  for (std::uint32_t i = 0; i < original.header().shnum; ++i) {
    if (original.sections()[i].name != longName) continue;
    if (!firstName) firstName = elf::load32(entry(i));
    for (int k = 0; k < 4; ++k) entry(i)[k] = static_cast<std::uint8_t>(*firstName >> (8 * k));
  }
  const ElfReader reader(ElfReader::Borrowed{}, bytes, "image");
  ASSERT_EQ(reader.waveformSections().size(), 200u);
  const char* const table = reinterpret_cast<const char*>(bytes.data());
  for (const auto* s : reader.waveformSections()) {
    EXPECT_EQ(s->name, longName);
    EXPECT_EQ(s->name.data(), reader.waveformSections().front()->name.data());
    EXPECT_GE(s->name.data(), table);
    EXPECT_LT(s->name.data(), table + bytes.size());
  }
}

// Many sections whose names start anywhere in one table, in any order, some
// at the same offset, some inside another's name: each name is the table from
// its offset to the next NUL, and a name that runs off the table's end is
// reported as the lowest-numbered section among those that do.
struct NameOffsetsCase {
  std::string name;
  std::uint32_t tableSize;
  std::uint32_t sections;
  std::uint32_t longestName;  // between NULs of the table
  bool lastNameTerminated;
  std::function<std::uint32_t(std::uint32_t section, std::mt19937& random, std::uint32_t tableSize)> offset;
};
void PrintTo(const NameOffsetsCase& c, std::ostream* os) { *os << c.name; }

class ElfNameOffsetsTest : public ::testing::TestWithParam<NameOffsetsCase> {};

TEST_P(ElfNameOffsetsTest, EachNameRunsFromItsOffsetToTheNextNul) {
  const auto& c = GetParam();
  std::mt19937 random(20261216);
  std::string table(c.tableSize, '\0');
  for (std::uint32_t at = 1; at < c.tableSize; ++at)
    table[at] = random() % c.longestName == 0 ? '\0' : static_cast<char>('a' + random() % 26);
  table.back() = c.lastNameTerminated ? '\0' : 'z';

  const std::uint32_t shoff = (52 + c.tableSize + 3) / 4 * 4;
  std::vector<std::uint8_t> bytes(shoff + std::size_t{c.sections} * elf::sectionHeaderSize, 0);
  const std::uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  std::copy(std::begin(ident), std::end(ident), bytes.begin());
  elf::store16(bytes.data() + 16, elf::etExec);
  elf::store32(bytes.data() + 32, shoff);
  elf::store16(bytes.data() + 46, elf::sectionHeaderSize);
  elf::store16(bytes.data() + 48, static_cast<std::uint16_t>(c.sections));
  elf::store16(bytes.data() + 50, 1);
  std::copy(table.begin(), table.end(), bytes.begin() + 52);
  std::vector<std::uint32_t> offsets(c.sections, 0);
  for (std::uint32_t i = 1; i < c.sections; ++i) {
    auto* header = bytes.data() + shoff + std::size_t{i} * elf::sectionHeaderSize;
    offsets[i] = c.offset(i, random, c.tableSize);
    elf::store32(header, offsets[i]);
    if (i == 1) {
      elf::store32(header + 4, elf::shtStrtab);
      elf::store32(header + 16, 52);
      elf::store32(header + 20, c.tableSize);
    }
  }

  std::optional<std::uint32_t> firstUnterminated;
  for (std::uint32_t i = 1; i < c.sections && !firstUnterminated; ++i)
    if (table.find('\0', offsets[i]) == std::string::npos) firstUnterminated = i;
  if (firstUnterminated) {
    EXPECT_EQ(whatOf([&] { ElfReader reader(bytes, "names.elf"); }),
              "ELF Exception: 'names.elf' is damaged: the name of section " + std::to_string(*firstUnterminated) +
                  " is not terminated");
    return;
  }
  const ElfReader reader(bytes, "names.elf");
  ASSERT_EQ(reader.sections().size(), c.sections);
  EXPECT_EQ(reader.sections()[0].name, "");
  for (std::uint32_t i = 1; i < c.sections; ++i) {
    const auto end = table.find('\0', offsets[i]);
    ASSERT_EQ(reader.sections()[i].name, std::string_view(table).substr(offsets[i], end - offsets[i]))
        << "section " << i << " at name offset " << offsets[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ElfNameOffsetsTest,
    ::testing::Values(
        NameOffsetsCase{"random_in_a_large_table", 300000, 20000, 40, true,
                        [](std::uint32_t, std::mt19937& r, std::uint32_t size) { return r() % size; }},
        NameOffsetsCase{"random_in_one_long_name", 70000, 5000, 1000000, true,
                        [](std::uint32_t, std::mt19937& r, std::uint32_t size) { return r() % size; }},
        NameOffsetsCase{"descending", 200000, 65535, 12, true,
                        [](std::uint32_t i, std::mt19937&, std::uint32_t size) { return size - 1 - 3 * i; }},
        NameOffsetsCase{"few_distinct_small_offsets", 256, 5000, 8, true,
                        [](std::uint32_t, std::mt19937& r, std::uint32_t) { return r() % 7 * 31; }},
        NameOffsetsCase{"same_offset", 100, 3000, 1000, true,
                        [](std::uint32_t, std::mt19937&, std::uint32_t) { return 5u; }},
        NameOffsetsCase{"random_with_the_last_name_unterminated", 300000, 20000, 40, false,
                        [](std::uint32_t, std::mt19937& r, std::uint32_t size) { return r() % size; }},
        NameOffsetsCase{"descending_to_the_unterminated_end", 70000, 5000, 1000000, false,
                        [](std::uint32_t i, std::mt19937&, std::uint32_t size) { return size - 1 - 3 * i; }}),
    test::CaseName());

TEST(ElfReaderTest, WaveformSectionsAreThoseBeginningWithDotWf) {
  ElfWriter writer(elf::etDyn);
  for (const char* name : {".wf", ".w", ".wfx", ".wf_a", "wf_b", ".dd_a"}) writer.addSection(name, "x", 1);
  const ElfReader reader(*writer.image(), "cache");
  std::vector<std::string> names;
  for (const auto* s : reader.waveformSections()) names.emplace_back(s->name);
  EXPECT_EQ(names, (std::vector<std::string>{".wf", ".wfx", ".wf_a"}));
  EXPECT_EQ(reader.text(), nullptr);
  EXPECT_EQ(reader.header().phnum, 0);
  EXPECT_EQ(reader.header().phoff, 0u);
  EXPECT_EQ(reader.header().entry, 0u);
}

// Damaged images: each case changes a copy of the sample image.
struct DamageCase {
  std::string name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  std::string what;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ElfDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ElfDamageTest, RefusedWithTheFileNamed) {
  auto bytes = sampleImage();
  GetParam().damage(bytes);
  EXPECT_EQ(whatOf([&] { ElfReader reader(bytes, "prog.elf"); }), GetParam().what);
}

std::uint32_t shoffOf(const std::vector<std::uint8_t>& b) { return elf::load32(b.data() + 32); }
std::uint8_t* sectionHeader(std::vector<std::uint8_t>& b, int index) {
  return b.data() + shoffOf(b) + index * elf::sectionHeaderSize;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ElfDamageTest,
    ::testing::Values(
        DamageCase{"three_bytes", [](auto& b) { b.resize(3); }, "ELF Exception: 'prog.elf' is not a valid ELF file"},
        DamageCase{"no_leading_0x7f",
                   [](auto& b) {
                     b.erase(b.begin());
                   },
                   "ELF Exception: 'prog.elf' is not a valid ELF file"},
        DamageCase{"class_64", [](auto& b) { b[4] = 2; }, "ELF Exception: Unsupported binary file format\n"},
        DamageCase{"big_endian", [](auto& b) { b[5] = 2; }, "ELF Exception: Unsupported binary file format\n"},
        DamageCase{"header_truncated", [](auto& b) { b.resize(40); },
                   "ELF Exception: 'prog.elf' is damaged: the ELF header is truncated"},
        DamageCase{"section_table_truncated", [](auto& b) { b.resize(b.size() - 1); },
                   "ELF Exception: 'prog.elf' is damaged: the section header table lies outside the file"},
        DamageCase{"section_table_offset_wraps", [](auto& b) { elf::store32(b.data() + 32, 0xfffffff0u); },
                   "ELF Exception: 'prog.elf' is damaged: the section header table lies outside the file"},
        DamageCase{"section_entries_too_small", [](auto& b) { elf::store16(b.data() + 46, 20); },
                   "ELF Exception: 'prog.elf' is damaged: section header entries are too small"},
        DamageCase{"program_headers_outside", [](auto& b) { elf::store32(b.data() + 28, 0x7fffffffu); },
                   "ELF Exception: 'prog.elf' is damaged: the program header table lies outside the file"},
        DamageCase{"program_entries_too_small", [](auto& b) { elf::store16(b.data() + 42, 8); },
                   "ELF Exception: 'prog.elf' is damaged: program header entries are too small"},
        DamageCase{"segment_claims_4_gib",
                   [](auto& b) { elf::store32(b.data() + 52 + 16, 0xffffffffu); },
                   "ELF Exception: 'prog.elf' is damaged: segment 0 lies outside the file"},
        DamageCase{"section_claims_4_gib", [](auto& b) { elf::store32(sectionHeader(b, 6) + 20, 0xffffffffu); },
                   "ELF Exception: 'prog.elf' is damaged: section 6 lies outside the file"},
        DamageCase{"section_offset_past_end",
                   [](auto& b) { elf::store32(sectionHeader(b, 6) + 16, static_cast<std::uint32_t>(b.size())); },
                   "ELF Exception: 'prog.elf' is damaged: section 6 lies outside the file"},
        DamageCase{"shstrndx_out_of_range", [](auto& b) { elf::store16(b.data() + 50, 8); },
                   "ELF Exception: 'prog.elf' is damaged: the section name table index is out of range"},
        DamageCase{"name_table_is_nobits", [](auto& b) { elf::store32(sectionHeader(b, 1) + 4, elf::shtNobits); },
                   "ELF Exception: 'prog.elf' is damaged: the section name table holds no bytes"},
        DamageCase{"name_offset_out_of_range", [](auto& b) { elf::store32(sectionHeader(b, 3), 0x10000u); },
                   "ELF Exception: 'prog.elf' is damaged: the name of section 3 is out of range"},
        DamageCase{"name_not_terminated",
                   [](auto& b) {
                     auto* names = sectionHeader(b, 1);
                     const auto offset = elf::load32(names + 16);
                     const auto size = elf::load32(names + 20);
                     b[offset + size - 1] = 'x';
                     elf::store32(sectionHeader(b, 7), size - 3);
                   },
                   "ELF Exception: 'prog.elf' is damaged: the name of section 7 is not terminated"}),
    test::CaseName());

TEST(ElfReaderTest, FileReadingRefusesMissingAndOversizedFilesUnread) {
  test::TempDir dir;
  const auto bytes = sampleImage();
  const auto path = (dir / "prog.elf").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const ElfReader reader(path);
  EXPECT_EQ(reader.sections().size(), 8u);
  EXPECT_EQ(whatOf([&] { ElfReader r(path, 100); }), "ELF Exception: '" + path + "' is " +
                                                          std::to_string(bytes.size()) +
                                                          " bytes, more than the limit of 100 bytes");
  const auto missing = (dir / "missing.elf").string();
  EXPECT_EQ(whatOf([&] { ElfReader r(missing); }),
            "ELF Exception: '" + missing + "' is not a valid ELF file: No such file or directory");
  test::writeFile(dir / "short", "ELF");
  EXPECT_EQ(whatOf([&] { ElfReader r((dir / "short").string()); }),
            "ELF Exception: '" + (dir / "short").string() + "' is not a valid ELF file");
}

TEST(ElfExceptionTest, WhatWithAndWithoutText) {
  EXPECT_STREQ(ElfException().what(), "ELF Exception");
  EXPECT_STREQ(ElfException("x").what(), "ELF Exception: x");
}

// Every prefix, and thousands of random field and byte changes: each read,
// of a copy and in place, ends in success or ElfException, never in a read
// past the buffer (run under ASan) or a large allocation.
TEST(ElfReaderFuzzTest, PrefixesAndMutationsAreReadOrRefused) {
  const auto image = sampleImage();
  std::size_t refused = 0;
  auto touch = [](const ElfReader& reader, const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;  // touch every byte a section claims
    for (const auto& s : reader.sections()) {
      ASSERT_LE(s.data.size(), bytes.size());
      for (const auto b : s.data) sum += b;
    }
    (void)sum;
  };
  auto read = [&](const std::vector<std::uint8_t>& bytes) {
    bool copyRefused = false;
    try {
      touch(ElfReader(bytes, "fuzz"), bytes);
    } catch (const ElfException&) {
      ++refused;
      copyRefused = true;
    }
    try {
      touch(ElfReader(ElfReader::Borrowed{}, bytes, "fuzz"), bytes);
      EXPECT_FALSE(copyRefused) << "the borrowing reader took what the copying one refused";
    } catch (const ElfException&) {
      EXPECT_TRUE(copyRefused) << "the borrowing reader refused what the copying one took";
    }
  };
  for (std::size_t n = 0; n < image.size(); ++n) read({image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n)});
  EXPECT_EQ(refused, image.size()) << "no proper prefix is a whole image";

  std::mt19937 random(20261214);
  const std::uint32_t shoff = elf::load32(image.data() + 32);
  for (int round = 0; round < 6000; ++round) {
    auto bytes = image;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      switch (random() % 3) {
        case 0: {  // a header or program-header field
          const std::size_t at = random() % (52 + 3 * 32 - 4);
          elf::store32(bytes.data() + at, static_cast<std::uint32_t>(random()));
          break;
        }
        case 1: {  // a section-header field
          const std::size_t at = shoff + (random() % (8 * 10)) * 4;
          const std::uint32_t values[] = {0, 1, 0xffffffffu, 0x7fffffffu, static_cast<std::uint32_t>(bytes.size()),
                                          static_cast<std::uint32_t>(random())};
          elf::store32(bytes.data() + at, values[random() % 6]);
          break;
        }
        default:
          bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      }
    }
    read(bytes);
  }
}

}  // namespace
}  // namespace qorvex::awg
