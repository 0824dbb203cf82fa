// Every reader of user files against shapes that amplify: many tiny
// elements, one long shared name, compressed zeros, a wide first line, deep
// nesting. Each read runs in a child process at two input sizes; the rise of
// its resident high-water mark must stay within the multiple of the input
// that the reader's header states, plus a constant. The read may succeed or
// refuse: only its memory is judged here.
#include "modules/impedance/calib_trace_json.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "qxInterface/qxCore/save/mat/mat_bytes.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/param_names.hpp"
#include "support/process_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using Text = std::string;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// --- shapes ---------------------------------------------------------------------

Text repeat(const Text& piece, std::size_t size) {
  Text t;
  t.reserve(size + piece.size());
  while (t.size() < size) t += piece;
  return t;
}

Text ofBytes(const test::Bytes& b) { return Text(b.begin(), b.end()); }

// A 1 x n cell of empty arrays: 8 bytes each in the file.
Text matEmptyCells(std::size_t size) {
  const auto n = static_cast<std::int32_t>(size / 8);
  test::Bytes content = test::arrayHeader(mxCELL_CLASS, {1, n}, "c");
  test::Bytes empty;
  test::put32(empty, miMATRIX);
  test::put32(empty, 0);
  for (std::int32_t i = 0; i < n; ++i) content.insert(content.end(), empty.begin(), empty.end());
  return ofBytes(test::fileOf(test::matrixElement(content)));
}

// A struct without elements but with one-byte field names, all alike.
Text matFieldNames(std::size_t size) {
  const auto names = test::Bytes(size, 'f');
  test::Bytes width;
  test::put32(width, 1);
  return ofBytes(test::fileOf(test::matrixElement(test::concat(
      {test::arrayHeader(mxSTRUCT_CLASS, {0, 0}, "s"), test::subelement(miINT32, width),
       test::subelement(miINT8, names)}))));
}

// Compressed arrays of 16 MiB of zeros each, as many as fit the size.
Text matCompressedZeros(std::size_t size) {
  const test::Bytes zeros(16 * kMiB, 0);
  const auto one = test::compressedElement(test::matrixElement(
      test::concat({test::arrayHeader(mxUINT8_CLASS, {1, static_cast<std::int32_t>(zeros.size())}, "z"),
                    test::subelement(miUINT8, zeros)})));
  test::Bytes all;
  while (all.size() < size) all.insert(all.end(), one.begin(), one.end());
  return ofBytes(test::fileOf(all));
}

// Cells nested 60 deep around a double, repeated.
Text matDeepCells(std::size_t size) {
  test::Bytes element = test::doubleArray("", {1.0});
  for (int level = 0; level < 60; ++level)
    element = test::matrixElement(test::concat({test::arrayHeader(mxCELL_CLASS, {1, 1}, ""), element}));
  test::Bytes all;
  while (all.size() < size) all.insert(all.end(), element.begin(), element.end());
  return ofBytes(test::fileOf(all));
}

Text settingsOf(const Text& nodes) {
  return "<settings><deviceSettings><nodes>" + nodes + "</nodes></deviceSettings></settings>";
}
Text settingsTinyElements(std::size_t size) { return settingsOf(repeat("<a/>", size)); }
Text settingsLongName(std::size_t size) { return settingsOf(repeat("<" + Text(4000, 'n') + "/>", size)); }
Text settingsWideLine(std::size_t size) {
  Text attributes;
  for (std::size_t i = 0; attributes.size() < size; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  return settingsOf("<x" + attributes + "/>");
}
Text settingsDeep(std::size_t size) {
  return settingsOf(repeat(repeat("<d>", 3 * 200) + repeat("</d>", 4 * 200), size));
}

Text calibrationOf(const Text& traces) {
  return R"({"HEADER":{"MODE":"SOL","DEVICE":"dev3100","START":1000,"STOP":2000,"POINTS":2},"TRACES":[)" + traces +
         "]}";
}
Text calibrationTinyValues(std::size_t size) {
  return calibrationOf(R"({"TRACE":{"FREQUENCY":[0)" + repeat(",0", size) + "]}}");
}
Text calibrationLongName(std::size_t size) {
  const Text member = "\"" + Text(4000, 'k') + "\":0,";
  return calibrationOf(R"({"CONDITION":{)" + repeat(member, size) + R"("FLAGS":0}})");
}
Text calibrationDeep(std::size_t size) {
  return calibrationOf(repeat(repeat("[", 12) + "0" + repeat("]", 12) + ",", size) + "0");
}

// One line of n cells, then n - 1 lines of one cell.
Text waveWideFirstLine(std::size_t size) {
  const std::size_t n = size / 4;
  return repeat("0 ", 2 * n) + "\n" + repeat("0\n", 2 * (n - 1));
}
Text waveTinyLines(std::size_t size) { return repeat("0\n", size); }
Text waveWideTimeHeader(std::size_t size) {
  const std::size_t n = size / 4;
  return "% Time (s)" + repeat(",c", 2 * n) + "\n" + repeat("0,0\n", 2 * n);
}

// An image whose sections all bear one long name.
Text elfImage(std::size_t sections, std::size_t nameLength, std::size_t dataPerSection) {
  const Text names = Text(1, '\0') + Text(nameLength, 'n') + Text(1, '\0');
  const std::size_t data = 52 + names.size();
  const std::size_t shoff = (data + sections * dataPerSection + 3) / 4 * 4;
  Text image(shoff + 40 * sections, '\0');
  const auto put16 = [&](std::size_t at, std::uint32_t v) {
    image[at] = static_cast<char>(v & 0xff);
    image[at + 1] = static_cast<char>(v >> 8);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xffff);
    put16(at + 2, v >> 16);
  };
  image.replace(0, 7, "\x7f" "ELF\x01\x01\x01");
  put16(16, 2), put16(18, 0xf3), put32(20, 1), put32(32, static_cast<std::uint32_t>(shoff));
  put16(40, 52), put16(46, 40), put16(48, static_cast<std::uint32_t>(sections)), put16(50, 1);
  image.replace(52, names.size(), names);
  for (std::size_t i = 1; i < sections; ++i) {
    const std::size_t at = shoff + 40 * i;
    put32(at, 1);  // the long name
    put32(at + 4, i == 1 ? 3 : 1);  // string table, then plain bits
    put32(at + 16, static_cast<std::uint32_t>(i == 1 ? 52 : data + (i - 2) * dataPerSection));
    put32(at + 20, static_cast<std::uint32_t>(i == 1 ? names.size() : dataPerSection));
  }
  return image;
}
Text elfSharedName(std::size_t size) {
  const std::size_t sections = std::min<std::size_t>(size / 80, 65535);
  return elfImage(sections, size - 40 * sections - 64, 0);
}
Text elfTinySections(std::size_t size) { return elfImage(std::min<std::size_t>(size / 41, 65535), 8, 1); }

// --- readers ---------------------------------------------------------------------

void readMat(const Text& t) {
  (void)readMatBytes(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}
void readSettings(const Text& t) { (void)parseSettingsText(t, "shape.xml"); }
void readCalibration(const Text& t) { (void)parseCalibFileJSON(std::vector<std::uint8_t>(t.begin(), t.end()), "dev3100"); }
void readWaveText(const Text& t) {
  const auto constants = awg::getDeviceConstants(awg::deviceVarnLI);
  awg::Waveform w(constants, "w", awg::Waveform::kindFile);
  w.file = std::make_shared<awg::Waveform::File>("shape.csv");
  awg::parseWaveformText(t, w, awg::deviceVarnLI);
}
void readElf(const Text& t) {
  const awg::ElfReader reader(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()), "shape.elf");
}

struct ShapeCase {
  std::string name;
  std::function<Text(std::size_t)> shape;
  std::function<void(const Text&)> read;
  double multiple;  // as the reader's header states it
  std::size_t constant;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class UserFileReaderMemoryTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(UserFileReaderMemoryTest, PeakIsBoundedByTheInput) {
  const auto& c = GetParam();
  for (const std::size_t size : {std::size_t{256} << 10, std::size_t{2} * kMiB}) {
    const Text input = c.shape(size);
    const auto bound = static_cast<long long>(c.multiple * static_cast<double>(input.size())) +
                       static_cast<long long>(c.constant);
    const long long peak = test::peakRiseInChild([&] { c.read(input); }, 2 * bound);
    std::cout << "reader memory: " << c.name << " input " << input.size() << " bytes, peak " << peak
              << " bytes, multiple " << static_cast<double>(peak) / static_cast<double>(input.size()) << "\n";
    EXPECT_NE(peak, -2) << c.name << ": ran out of twice its bound at " << input.size() << " bytes";
    EXPECT_GE(peak, 0) << c.name;
    EXPECT_LE(peak, bound) << c.name << " at " << input.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UserFileReaderMemoryTest,
    ::testing::Values(
        ShapeCase{"mat_empty_cells", matEmptyCells, readMat, 17, 80 * kMiB},
        ShapeCase{"mat_one_byte_field_names", matFieldNames, readMat, 17, 80 * kMiB},
        ShapeCase{"mat_compressed_zeros", matCompressedZeros, readMat, 17, 80 * kMiB},
        ShapeCase{"mat_deep_cells", matDeepCells, readMat, 17, 80 * kMiB},
        ShapeCase{"settings_tiny_elements", settingsTinyElements, readSettings, 100, 16 * kMiB},
        ShapeCase{"settings_long_name", settingsLongName, readSettings, 100, 16 * kMiB},
        ShapeCase{"settings_wide_line", settingsWideLine, readSettings, 100, 16 * kMiB},
        ShapeCase{"settings_deep", settingsDeep, readSettings, 100, 16 * kMiB},
        ShapeCase{"calibration_tiny_values", calibrationTinyValues, readCalibration, 400, 16 * kMiB},
        ShapeCase{"calibration_long_name", calibrationLongName, readCalibration, 400, 16 * kMiB},
        ShapeCase{"calibration_deep", calibrationDeep, readCalibration, 400, 16 * kMiB},
        ShapeCase{"wavetext_wide_first_line", waveWideFirstLine, readWaveText, 25, 16 * kMiB},
        ShapeCase{"wavetext_tiny_lines", waveTinyLines, readWaveText, 25, 16 * kMiB},
        ShapeCase{"wavetext_wide_time_header", waveWideTimeHeader, readWaveText, 25, 16 * kMiB},
        ShapeCase{"elf_shared_name", elfSharedName, readElf, 3, 16 * kMiB},
        ShapeCase{"elf_tiny_sections", elfTinySections, readElf, 3, 16 * kMiB}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
