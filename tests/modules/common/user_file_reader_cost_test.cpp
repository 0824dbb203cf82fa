// Every reader of user files against shapes that amplify: many tiny
// elements, one long shared name, compressed zeros, a wide first line, deep
// nesting, a long name over many children. Each read runs in a child process.
// Memory: at two input sizes, the rise of its resident high-water mark must
// stay within the multiple of the input that the reader's header states,
// plus a constant. Time: at three sizes, each double the one before, the CPU
// time of a read (the best of a few children) may grow at most 6 times from
// the smallest to the largest, where a linear reader takes 4 and a quadratic
// one 16; ratios are compared within one run, never absolute times. The read
// may succeed or refuse, the same way at every size: only its cost is judged
// here.
#include "modules/impedance/calib_trace_json.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "qxInterface/qxCore/save/mat/mat_bytes.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/param_names.hpp"
#include "support/process_memory.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
// Elements of one empty attribute, 3 nodes in 9 bytes: the most tree a byte
// of settings text makes. As many as a text of about `size` may hold...
Text settingsEmptyAttributes(std::size_t size) {
  const std::size_t frame = settingsOf("").size();
  std::size_t n = size / 9;
  while (n > 0 && 3 * n + 3 > maxSettingsNodes(9 * n + frame)) n -= n / 100 + 1;
  return settingsOf(repeat("<a b=\"\"/>", 9 * n));
}
// ... and as many as the node count alone allows, whatever the size.
Text settingsEmptyAttributesAtNodeLimit(std::size_t) {
  return settingsOf(repeat("<a b=\"\"/>", 9 * ((kMaxSettingsNodes - 3) / 3)));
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

// An image of `sections` sections over the name table `names` (which begins
// with a NUL), each section after the table holding `dataPerSection` bytes.
Text elfImage(std::size_t sections, const Text& names, std::size_t dataPerSection,
              const std::function<std::size_t(std::size_t section)>& nameOffset) {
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
    put32(at, static_cast<std::uint32_t>(nameOffset(i)));
    put32(at + 4, i == 1 ? 3 : 1);  // string table, then plain bits
    put32(at + 16, static_cast<std::uint32_t>(i == 1 ? 52 : data + (i - 2) * dataPerSection));
    put32(at + 20, static_cast<std::uint32_t>(i == 1 ? names.size() : dataPerSection));
  }
  return image;
}
Text oneName(std::size_t length) { return Text(1, '\0') + Text(length, 'n') + Text(1, '\0'); }
// Sections that all bear one long name.
Text elfSharedName(std::size_t size) {
  const std::size_t sections = std::min<std::size_t>(size / 80, 65535);
  return elfImage(sections, oneName(size - 40 * sections - 64), 0, [](std::size_t) { return 1; });
}
// As many sections as fit, of a byte each, under one short name.
Text elfTinySections(std::size_t size) {
  return elfImage(std::min<std::size_t>(size / 41, 65535), oneName(8), 1, [](std::size_t) { return 1; });
}
// Each section's name begins further inside one long name than the next
// section's: no two names alike, offsets descending, the table scanned once.
Text elfOverlappingNames(std::size_t size) {
  const std::size_t sections = std::min<std::size_t>(size / 80, 65535);
  const std::size_t step = (size - 40 * sections) / sections;
  return elfImage(sections, oneName(step * sections), 0,
                  [=](std::size_t i) { return 1 + (sections - i) * step; });
}
// As many sections as fit, each with a name of its own 60 bytes long.
Text elfLongDistinctNames(std::size_t size) {
  constexpr std::size_t kName = 60;
  const std::size_t sections = std::min<std::size_t>(size / (40 + kName + 1), 65535);
  Text names(1, '\0');
  for (std::size_t i = 0; i < sections; ++i) {
    const Text number = std::to_string(i);
    names += Text(kName - number.size(), 'n') + number + Text(1, '\0');
  }
  return elfImage(sections, names, 0, [](std::size_t i) { return 1 + (i - 1) * (kName + 1); });
}
// As many empty segments as fit, and no sections.
Text elfManySegments(std::size_t size) {
  const std::size_t segments = std::min<std::size_t>(size / 32, 65535);
  Text image(52 + 32 * segments, '\0');
  image.replace(0, 7, "\x7f" "ELF\x01\x01\x01");
  const auto put16 = [&](std::size_t at, std::size_t v) {
    image[at] = static_cast<char>(v & 0xff);
    image[at + 1] = static_cast<char>((v >> 8) & 0xff);
  };
  put16(16, 2), put16(18, 0xf3), put16(20, 1), put16(28, 52), put16(40, 52), put16(42, 32), put16(44, segments);
  for (std::size_t i = 0; i < segments; ++i) put16(52 + 32 * i, 1);  // loadable
  return image;
}

// A long name over many children: a reader that spells out each child's
// place from its parent's name takes (name length) x (children).
constexpr std::size_t kLongNameShare = 2;  // the name takes half the input

Text matLongNameManyCells(std::size_t size) {
  const auto n = static_cast<std::int32_t>(size / 2 / 8);
  test::Bytes content = test::arrayHeader(mxCELL_CLASS, {1, n}, Text(size / kLongNameShare, 'c'));
  test::Bytes empty;
  test::put32(empty, miMATRIX);
  test::put32(empty, 0);
  for (std::int32_t i = 0; i < n; ++i) content.insert(content.end(), empty.begin(), empty.end());
  return ofBytes(test::fileOf(test::matrixElement(content)));
}
Text settingsLongNameManyChildren(std::size_t size) {
  const Text name(size / kLongNameShare / 2, 'n');
  return settingsOf("<" + name + ">" + repeat("<a/>", size * 2 / 5) + "</" + name + ">");  // within the node count
}
Text calibrationLongNameManyValues(std::size_t size) {
  return calibrationOf(R"({"TRACE":{")" + Text(size / kLongNameShare, 'k') + R"(":[0)" + repeat(",0", size / 4) +
                       "]}}");
}
Text waveLongNameManyRows(std::size_t size) {
  return "% Time (s)," + Text(size / kLongNameShare, 'c') + "\n" + repeat("0,0\n", size / 2);
}

// A ZView template of placeholders only: header lines of dates, then one
// row of values, half the size each (a save fills the row once a point).
Text zviewPlaceholders(std::size_t size) {
  return repeat("${day}.${month}.${year} ${hours}:${minutes}\n", size / 2) + repeat("${realz} ", size / 2) + "\n";
}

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

// The template is written to a folder of its own and a save of a few
// impedance points fills it.
void readZViewTemplate(const Text& t) {
  const test::TempDir dir;
  std::filesystem::create_directories(dir / "templates");
  test::writeFile(dir / "templates" / "savefile_template.txt", t);
  auto node = std::make_shared<qxData<CoreImpedanceSample>>(true);
  node->growBy(1);
  for (std::uint64_t i = 0; i < 4; ++i) {
    auto sample = CoreImpedanceSample::makeDefault();
    sample.timestamp = 1000 + i;
    node->lastDataChunk().data.push_back(sample);
  }
  CoreNodeTree tree{{"/dev1/imps/0/sample", node}};
  try {
    ZViewInterface(dir.str(), "run", 0, true, (dir / "templates").string()).save(tree);
  } catch (const QXException&) {
    // refused: only the cost counts here
  }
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
        ShapeCase{"settings_empty_attributes", settingsEmptyAttributes, readSettings, 100, 16 * kMiB},
        ShapeCase{"settings_empty_attributes_at_node_limit", settingsEmptyAttributesAtNodeLimit, readSettings, 100,
                  16 * kMiB},
        ShapeCase{"settings_long_name_many_children", settingsLongNameManyChildren, readSettings, 100, 16 * kMiB},
        ShapeCase{"mat_long_name_many_cells", matLongNameManyCells, readMat, 17, 80 * kMiB},
        ShapeCase{"calibration_long_name_many_values", calibrationLongNameManyValues, readCalibration, 400, 16 * kMiB},
        ShapeCase{"wavetext_long_name_many_rows", waveLongNameManyRows, readWaveText, 25, 16 * kMiB},
        ShapeCase{"calibration_tiny_values", calibrationTinyValues, readCalibration, 400, 16 * kMiB},
        ShapeCase{"calibration_long_name", calibrationLongName, readCalibration, 400, 16 * kMiB},
        ShapeCase{"calibration_deep", calibrationDeep, readCalibration, 400, 16 * kMiB},
        ShapeCase{"wavetext_wide_first_line", waveWideFirstLine, readWaveText, 25, 16 * kMiB},
        ShapeCase{"wavetext_tiny_lines", waveTinyLines, readWaveText, 25, 16 * kMiB},
        ShapeCase{"wavetext_wide_time_header", waveWideTimeHeader, readWaveText, 25, 16 * kMiB},
        ShapeCase{"elf_shared_name", elfSharedName, readElf, 3, 16 * kMiB},
        ShapeCase{"elf_tiny_sections", elfTinySections, readElf, 3, 16 * kMiB},
        ShapeCase{"elf_overlapping_names", elfOverlappingNames, readElf, 3, 16 * kMiB},
        ShapeCase{"elf_long_distinct_names", elfLongDistinctNames, readElf, 3, 16 * kMiB},
        ShapeCase{"elf_many_segments", elfManySegments, readElf, 3, 16 * kMiB},
        ShapeCase{"zview_template_placeholders", zviewPlaceholders, readZViewTemplate, 25, 16 * kMiB}),
    test::CaseName());

// --- time ----------------------------------------------------------------------

struct TimeCase {
  std::string name;
  std::function<Text(std::size_t)> shape;
  std::function<void(const Text&)> read;
  // The first of three sizes, each double the one before: the read's memory
  // stays either within the processor's caches at every size or beyond them
  // (some 40 MiB and more) at every size, so that no doubling is slowed by
  // leaving them.
  std::size_t smallest;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class UserFileReaderTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UserFileReaderTimeTest, TimeGrowsLinearlyWithTheInput) {
  // Judged over the whole range, four times the input: a linear reader takes
  // four times as long, one that grows with the square of its input sixteen
  // times and one that grows as n^1.5 eight times. The bound leaves room for
  // the cache effects and timer noise that make a single doubling of a quick
  // read look worse than it is.
  constexpr double kMaxRangeRatio = 6.0;
  // More runs only while the range still looks too slow: on a busy machine
  // a few runs may all share a neighbour's cache pressure, while a reader
  // that is really superlinear never gets near the bound in any run.
  constexpr int kRuns = 5;
  constexpr int kMaxRuns = 15;
  constexpr double kMinCpuSeconds = 0.05;
  constexpr unsigned kCpuLimitSeconds = 20;  // a read of a few MiB takes well under a second
  const auto& c = GetParam();
  const std::vector<Text> inputs{c.shape(c.smallest), c.shape(2 * c.smallest), c.shape(4 * c.smallest)};
  // The smallest ratio of any run: the machine's noise only ever slows a
  // read, so the best run is the reader's own growth.
  std::vector<double> best(inputs.size() - 1, -1);
  double bestRange = -1;
  long long peak = -1;
  std::vector<std::string> outcomes(inputs.size());
  for (int run = 0; run < kMaxRuns && (run < kRuns || bestRange > kMaxRangeRatio); ++run) {
    std::vector<double> times;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const auto cost =
          test::readCostInChild([&] { c.read(inputs[i]); }, 2048 * kMiB, kMinCpuSeconds, kCpuLimitSeconds);
      ASSERT_GE(cost.cpuSeconds, 0) << c.name << ": more than " << kCpuLimitSeconds
                                    << " s of CPU time (or no figure) for " << inputs[i].size() << " bytes";
      ASSERT_GT(cost.cpuSeconds, 0) << c.name << ": no CPU time measured";
      ASSERT_GE(cost.peakRise, 0) << c.name << " at " << inputs[i].size() << " bytes";
      outcomes[i] = cost.outcome;
      times.push_back(cost.cpuSeconds);
      if (i + 1 == inputs.size()) peak = std::max(peak, cost.peakRise);
    }
    for (std::size_t i = 1; i < times.size(); ++i) {
      const double ratio = times[i] / times[i - 1];
      if (best[i - 1] < 0 || ratio < best[i - 1]) best[i - 1] = ratio;
    }
    const double range = times.back() / times.front();
    if (bestRange < 0 || range < bestRange) bestRange = range;
  }
  std::cout << "reader time: " << c.name << ", " << inputs.front().size() << " to " << inputs.back().size()
            << " bytes (" << outcomes.front() << "): ratio over the range " << bestRange << ", per doubling";
  for (const double ratio : best) std::cout << " " << ratio;
  std::cout << ", peak at the largest " << static_cast<double>(peak) / static_cast<double>(kMiB) << " MiB\n";
  // Timing a read at one size against a refusal at another says nothing of
  // the reader's growth: every size must end the same way.
  for (std::size_t i = 1; i < outcomes.size(); ++i)
    ASSERT_EQ(outcomes[i].substr(0, 4), outcomes[0].substr(0, 4))
        << c.name << ": " << inputs[0].size() << " bytes end as \"" << outcomes[0] << "\", " << inputs[i].size()
        << " bytes as \"" << outcomes[i] << "\"";
  EXPECT_LE(bestRange, kMaxRangeRatio) << c.name << ": the time of a read from " << inputs.front().size() << " to "
                                       << inputs.back().size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UserFileReaderTimeTest,
    ::testing::Values(TimeCase{"mat_long_name_many_cells", matLongNameManyCells, readMat, kMiB / 2},
                      TimeCase{"mat_empty_cells", matEmptyCells, readMat, 2 * kMiB},
                      TimeCase{"mat_one_byte_field_names", matFieldNames, readMat, kMiB / 4},
                      TimeCase{"mat_deep_cells", matDeepCells, readMat, 8 * kMiB},
                      TimeCase{"settings_long_name_many_children", settingsLongNameManyChildren, readSettings,
                               1 * kMiB},
                      TimeCase{"settings_long_name", settingsLongName, readSettings, 8 * kMiB},
                      TimeCase{"settings_tiny_elements", settingsTinyElements, readSettings, kMiB / 8},
                      TimeCase{"settings_wide_line", settingsWideLine, readSettings, 1 * kMiB},
                      TimeCase{"calibration_long_name_many_values", calibrationLongNameManyValues, readCalibration,
                               kMiB / 2},
                      TimeCase{"calibration_long_name", calibrationLongName, readCalibration, 8 * kMiB},
                      TimeCase{"calibration_tiny_values", calibrationTinyValues, readCalibration, kMiB / 4},
                      TimeCase{"wavetext_long_name_many_rows", waveLongNameManyRows, readWaveText, 4 * kMiB},
                      TimeCase{"wavetext_wide_first_line", waveWideFirstLine, readWaveText, 4 * kMiB},
                      TimeCase{"elf_shared_name", elfSharedName, readElf, 4 * kMiB},
                      // A file holds at most 65535 sections (and segments), some 10 MiB
                      // of reader memory, never beyond the caches: these stay within them.
                      TimeCase{"elf_tiny_sections", elfTinySections, readElf, kMiB / 16},
                      TimeCase{"elf_overlapping_names", elfOverlappingNames, readElf, kMiB / 8},
                      TimeCase{"elf_long_distinct_names", elfLongDistinctNames, readElf, kMiB / 8},
                      TimeCase{"elf_many_segments", elfManySegments, readElf, kMiB / 16},
                      // Within the template's limit at every size.
                      TimeCase{"zview_template_placeholders", zviewPlaceholders, readZViewTemplate, kMiB / 4 - 128}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
