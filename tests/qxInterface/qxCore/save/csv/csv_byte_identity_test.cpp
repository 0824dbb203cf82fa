// The saved lines byte for byte against the same values written by an
// ostream with the save's locale and precision (quoted as a CSV field when
// the text holds the separator): random doubles of every exponent and bit
// pattern (NaN, infinities, negative zero, subnormals), 6 and 14 digits in
// demodulator lines, 16 in the sweeper's frequency and grid columns, complex
// vector elements, across the output buffer's block ends and in lines longer
// than a block.
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"

#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

struct Setting {
  const char* separator;
  const char* locale;
  const char* name;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class CsvByteIdentityTest : public ::testing::TestWithParam<Setting> {
protected:
  void SetUp() override {
    locale_ = std::string(GetParam().locale) == "C" ? std::locale::classic() : std::locale(GetParam().locale);
    separator_ = GetParam().separator;
  }

  template <typename T>
  std::string field(T value, int precision = 6) const {
    std::ostringstream out;
    out.imbue(locale_);
    out.precision(precision);
    out << value;
    return quoted(out.str());
  }

  std::string quoted(const std::string& text) const {
    if (text.find(separator_) == std::string::npos && text.find_first_of("\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
  }

  // The data file's lines after its column row.
  std::string savedLines(CoreNodeTree& tree, const std::string& fileName) const {
    CSVInterface csv(dir_.str(), "run", 0, 0, separator_, false);
    csv.write(tree, GetParam().locale);
    csv.finish();
    std::ifstream in(dir_ / "run_000" / fileName, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.substr(std::min(text.size(), text.find('\n') + 1));
  }

  // The first difference with its surroundings, or "" when equal.
  static std::string firstDifference(const std::string& saved, const std::string& expected) {
    if (saved == expected) return {};
    std::size_t at = 0;
    while (at < saved.size() && at < expected.size() && saved[at] == expected[at]) ++at;
    const auto from = at > 40 ? at - 40 : 0;
    return "at byte " + std::to_string(at) + ": saved '" + saved.substr(from, 80) + "' expected '" +
           expected.substr(from, 80) + "'";
  }

  test::TempDir dir_;
  std::locale locale_;
  std::string separator_;
};

// Doubles of every kind: any bit pattern, any decimal exponent, the special
// values and those that round at the sixth digit.
std::vector<double> randomDoubles(std::mt19937_64& random, std::size_t count) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, -0.0, std::nan(""), -std::nan(""), inf, -inf, 5e-324, -5e-324,
                                2.2250738585072009e-308, 2.2250738585072014e-308, 1.7976931348623157e308,
                                999999.5, 9.999995, 0.0001, 1e-05, 123456.0, 1234567.0, 1e15, 1e16, 1e17,
                                123456789012345678.0, -0.000123457, 1000000.00001};
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-320, 308);
  std::uniform_int_distribution<int> kind(0, 3);
  while (values.size() < count) {
    switch (kind(random)) {
      case 0: values.push_back(std::bit_cast<double>(random())); break;
      case 1: values.push_back(std::bit_cast<double>(random() & 0x800fffffffffffffULL)); break;  // subnormal
      case 2: values.push_back(mantissa(random) * std::pow(10.0, exponent(random) % 30)); break;
      default: values.push_back(mantissa(random) * std::pow(10.0, exponent(random))); break;
    }
  }
  return values;
}

TEST_P(CsvByteIdentityTest, DemodulatorLinesAsAStreamWritesThem) {
  std::mt19937_64 random(8002);
  // About 3 MB of lines: the buffer is handed on several times mid-line.
  const auto values = randomDoubles(random, 6 * 30000);
  auto node = std::make_shared<qxData<CoreDemodSample>>(true);
  node->growBy(1);
  std::string expected;
  for (std::size_t i = 0; i + 6 <= values.size(); i += 6) {
    const CoreDemodSample s{random(), values[i], values[i + 1], values[i + 2], values[i + 3],
                            static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()),
                            values[i + 4], values[i + 5]};
    node->lastDataChunk().data.push_back(s);
    const auto& p = separator_;
    expected += field(0) + p + field(s.timestamp) + p + field(s.x) + p + field(s.y) + p + field(s.frequency, 14) + p +
                field(s.phase) + p + field(s.dio) + p + field(s.trigger) + p + field(s.auxin0) + p +
                field(s.auxin1) + "\n";
  }
  CoreNodeTree tree{{"/dev1/demods/0/sample", node}};
  const auto saved = savedLines(tree, "dev1_demods_0_sample_00000.csv");
  EXPECT_EQ(firstDifference(saved, expected), "");
}

TEST_P(CsvByteIdentityTest, SweeperColumnsAsAStreamWritesThem) {
  std::mt19937_64 random(8003);
  // Lines of 200,000 values: each longer than the output buffer's block.
  constexpr std::size_t kPoints = 200000;
  auto wave = CoreSweeperWave::defaultConstruct();
  wave.timestamp = random();
  wave.samplecount = kPoints;
  wave.doubleColumns().clear();
  wave.integerColumns().clear();
  for (const char* name : {"frequency", "grid", "x"}) wave.doubleColumns()[name] = randomDoubles(random, kPoints);
  auto& counts = wave.integerColumns()["count"];
  for (std::size_t i = 0; i < kPoints; ++i) counts.push_back(static_cast<std::int64_t>(random() >> 1));
  std::string expected;
  for (const auto& [name, column] : wave.doubleColumns()) {
    const int precision = name == "x" ? 6 : 16;
    expected += field(0) + separator_ + field(wave.timestamp) + separator_ + field(std::uint64_t{kPoints}) +
                separator_ + name;
    for (const double v : column) expected += separator_ + field(v, precision);
    expected += "\n";
  }
  for (const auto& [name, column] : wave.integerColumns()) {
    expected += field(0) + separator_ + field(wave.timestamp) + separator_ + field(std::uint64_t{kPoints}) +
                separator_ + name;
    for (const auto v : column) expected += separator_ + field(static_cast<std::uint64_t>(v));
    expected += "\n";
  }
  auto node = std::make_shared<qxData<CoreSweeperWave>>(true);
  node->growBy(1);
  node->lastDataChunk().data.push_back(std::move(wave));
  CoreNodeTree tree{{"/dev1/sweeps/0/wave", node}};
  const auto saved = savedLines(tree, "dev1_sweeps_0_wave_00000.csv");
  EXPECT_EQ(firstDifference(saved, expected), "");
}

TEST_P(CsvByteIdentityTest, ComplexVectorElementsAsAStreamWritesThem) {
  std::mt19937_64 random(8004);
  const auto values = randomDoubles(random, 4000);
  auto node = std::make_shared<qxData<CoreVectorData>>(true);
  node->growBy(1);
  std::string expected;
  // complex<float> (type 7), then complex<double> (type 8), from the same values.
  for (const int type : {7, 8}) {
    CoreVectorData v;
    v.timestamp = random();
    v.elementType = static_cast<std::uint8_t>(type);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    expected += field(0) + separator_ + field(v.timestamp) + separator_ + field(std::uint64_t{values.size() / 2});
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
      double re = values[i];
      double im = values[i + 1];
      if (type == 7) {
        const float pair[2] = {static_cast<float>(re), static_cast<float>(im)};
        bytes->insert(bytes->end(), reinterpret_cast<const std::uint8_t*>(pair),
                      reinterpret_cast<const std::uint8_t*>(pair) + sizeof pair);
        re = pair[0], im = pair[1];
      } else {
        const double pair[2] = {re, im};
        bytes->insert(bytes->end(), reinterpret_cast<const std::uint8_t*>(pair),
                      reinterpret_cast<const std::uint8_t*>(pair) + sizeof pair);
      }
      std::ostringstream text;
      text.imbue(locale_);
      text << '(' << re << ',' << im << ')';
      expected += separator_ + quoted(text.str());
    }
    expected += "\n";
    v.setData(bytes);
    node->lastDataChunk().data.push_back(std::move(v));
  }
  CoreNodeTree tree{{"/dev1/vectors/0/data", node}};
  EXPECT_EQ(firstDifference(savedLines(tree, "dev1_vectors_0_data_00000.csv"), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Settings, CsvByteIdentityTest,
                         ::testing::Values(Setting{";", "C", "semicolon_C"}, Setting{",", "C", "comma_C"},
                                           Setting{"\t", "C", "tab_C"}, Setting{";", "de_DE.UTF-8", "semicolon_de_DE"},
                                           Setting{",", "de_DE.UTF-8", "comma_de_DE"},
                                           Setting{",", "en_US.UTF-8", "comma_en_US"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
