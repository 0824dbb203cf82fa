#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_text_file.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace qorvex::awg {
namespace {

using ::testing::HasSubstr;

struct Parsed {
  std::uint16_t channels = 0;
  std::uint64_t length = 0;
  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
  std::uint32_t format = 0;
  std::uint64_t lineBeyondFullScale = 0;
  std::string error;
  bool operator==(const Parsed&) const = default;
};

Parsed parse(const std::string& content, std::uint32_t deviceType = deviceVarnLI,
             std::size_t pieceBytes = TextCursor::pieceBytes) {
  test::TempDir dir("qorvex-wavefile");
  const auto path = test::writeFile(dir / "w.csv", content);
  const auto constants = getDeviceConstants(deviceType);
  CachedParser noCache(0, "");
  Waveform w(constants, "w", Waveform::kindFile);
  w.file = std::make_shared<Waveform::File>(path.string());
  Parsed out;
  try {
    TextReadBounds bounds;
    bounds.pieceBytes = pieceBytes;
    readWaveformFile(noCache, w, deviceType, bounds);
  } catch (const CsvException& e) {
    out.error = e.what();
    const std::string prefix = path.string();
    if (auto at = out.error.find(prefix); at != std::string::npos) out.error.replace(at, prefix.size(), "FILE");
    return out;
  }
  out.channels = w.signal.channels;
  out.length = w.signal.length;
  out.samples = w.signal.samples;
  out.markers = w.signal.markers;
  out.format = w.file->format;
  out.lineBeyondFullScale = w.file->lineBeyondFullScale;
  return out;
}

// The randomized tests' seed: QORVEX_TEST_SEED when set (fresh runs, e.g.
// under a sanitizer), else the fixed one.
std::uint32_t seedOr(std::uint32_t fixed) {
  const char* text = std::getenv("QORVEX_TEST_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : fixed;
}

struct FileCase {
  const char* name;
  std::string content;
  std::uint32_t deviceType;
  std::uint16_t channels;
  std::uint64_t length;
  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class TextFileFormatTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(TextFileFormatTest, ReadsChannelsSamplesAndMarkers) {
  const auto& c = GetParam();
  const Parsed p = parse(c.content, c.deviceType);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.channels, c.channels);
  EXPECT_EQ(p.length, c.length);
  ASSERT_EQ(p.samples.size(), c.samples.size());
  for (std::size_t i = 0; i < c.samples.size(); ++i) EXPECT_DOUBLE_EQ(p.samples[i], c.samples[i]) << i;
  if (!c.markers.empty()) {
    EXPECT_EQ(p.markers, c.markers);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileFormatTest,
    ::testing::Values(
        FileCase{"IntegerWordsWithMarkers", "1\n0\n1\n", deviceVarnLI, 1, 3, {0, 0, 0}, {1, 0, 1}},
        FileCase{"OneDotMakesAmplitudes", "1\n0\n1.0\n", deviceVarnLI, 1, 3, {1, 0, 1}, {0, 0, 0}},
        FileCase{"HexWordVornik", "0x7FFC\n", deviceVarnLI, 1, 1, {32764.0 / 32767}, {0}},
        FileCase{"HexWordMosket", "0x1FFFF\n", deviceCorvan, 1, 1, {1.0}, {3}},
        FileCase{"ColumnsAreChannels", "0.1,0.2\r\n0.3;0.4\n0.5 \t0.6\n", deviceVarnLI, 2, 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {}},
        FileCase{"LinesAreChannels", "0.1 0.2 0.3\n0.4 0.5 0.6\n", deviceVarnLI, 2, 3, {0.1, 0.4, 0.2, 0.5, 0.3, 0.6}, {}},
        FileCase{"CommentsIgnored", "% header\n0.5 % peak\n\n-0.5\n", deviceVarnLI, 1, 2, {0.5, -0.5}, {}},
        FileCase{"TimeColumns", "% Time (s),Ch1,Ch2\n0.0,0.5,-0.5\n1e-9,0.25,0.75\n", deviceVarnLI, 2, 2,
                 {0.5, -0.5, 0.25, 0.75}, {}},
        FileCase{"TimeColumnsOneLine", "% Time (s),Ch1,Ch2\n0.0,0.5,-0.5\n", deviceVarnLI, 2, 1, {0.5, -0.5}, {}},
        FileCase{"TimeBlocks", "% Time (s);Value\n-1e-9;1\n0;2\n1e-9;3\n-1e-9;4\n0;5\n1e-9;6\n", deviceVarnLI, 2, 3,
                 {1, 4, 2, 5, 3, 6}, {}},
        // Carriage returns alone end lines as line feeds do.
        FileCase{"CarriageReturnLines", "0.1,0.2\r0.3;0.4\r0.5 \t0.6\r", deviceVarnLI, 2, 3,
                 {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {}},
        FileCase{"CarriageReturnTimeBlocks", "% Time (s);Value\r-1e-9;1\r1e-9;2\r-1e-9;4\r1e-9;5", deviceVarnLI, 2, 2,
                 {1, 4, 2, 5}, {}},
        FileCase{"MixedLineEnds", "% c\r0.1 0.2\r\n\r\n0.3 0.4\n\r", deviceVarnLI, 2, 2, {0.1, 0.2, 0.3, 0.4}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::string content;
  std::uint32_t deviceType;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class TextFileRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TextFileRefusalTest, RefusesWithTheCatalogueText) {
  EXPECT_EQ(parse(GetParam().content, GetParam().deviceType).error, GetParam().message);
}

const char* const inconsistent = "CSV file 'FILE' has an inconsistent number of channels";

// A time header naming `columns` channels.
std::string timeHeader(int columns) {
  std::string text = "% Time (s)";
  for (int i = 0; i < columns; ++i) text += ",c";
  return text + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileRefusalTest,
    ::testing::Values(
        RefusalCase{"EmptyFile", "", deviceVarnLI, inconsistent},
        RefusalCase{"OnlyComments", "% nothing\n", deviceVarnLI, inconsistent},
        RefusalCase{"TimeNeverNegative", "% Time (s);Value\n0;1\n1e-9;2\n", deviceVarnLI, inconsistent},
        RefusalCase{"TimeBlockLongerThanTheFirst", "% Time (s);V\n-1;1\n1;2\n-1;3\n1;4\n2;5\n3;6\n-1;7\n", deviceVarnLI,
                    inconsistent},
        RefusalCase{"TimeFirstBlockNotNegative", "% Time (s);V\n0;1\n1;2\n-1;3\n1;4\n", deviceVarnLI, inconsistent},
        RefusalCase{"TimeColumnsExtraValue", "% Time (s),A,B\n0,1,2\n1,1,2,3\n", deviceVarnLI, inconsistent},
        RefusalCase{"RowWithMissingCell", "0.1,0.2\n0.3\n", deviceVarnLI, inconsistent},
        RefusalCase{"LineChannelShorter", "0.1 0.2 0.3\n0.4 0.5\n", deviceVarnLI, inconsistent},
        RefusalCase{"NotANumber", "0.5\nabc\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 2), only numerical values are allowed"},
        RefusalCase{"HugeNumber", "1e999\n", deviceVarnLI, "value in CSV file 'FILE' (line 1) out of range"},
        // nan and inf are numbers to strtod but no amplitudes: named with their line, not played as 0 or full scale.
        RefusalCase{"NanCell", "0.5\nnan\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 2), only numerical values are allowed"},
        RefusalCase{"InfCell", "0.5 0.5\n-inf 1\n", deviceVarnLI, "value in CSV file 'FILE' (line 2) out of range"},
        RefusalCase{"InfinityTimeValue", "% Time (s);V\n-1;1\n0;Infinity\n", deviceVarnLI,
                    "value in CSV file 'FILE' (line 3) out of range"},
        RefusalCase{"NanTimeColumn", "% Time (s),A,B\n0,1,NAN\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 2), only numerical values are allowed"},
        // A first line wider than the text can repeat is refused without sizing samples by it, giving
        // the error a full read gives first.
        RefusalCase{"WideFirstLineThenSingleCells", "0 0 0 0 0\n0\n0\n0\n0\n", deviceVarnLI, inconsistent},
        RefusalCase{"WideFirstLineBadValueFirst", "0 0 0 0 0 0\n0 0 0 0 0 x\n0\n0\n0\n0\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 2), only numerical values are allowed"},
        RefusalCase{"WideFirstChannelLineThenSingleCells", "0 0 0 0 0 0 0 0\n0\n0\n0\n", deviceVarnLI, inconsistent},
        RefusalCase{"TimeColumnsMostlyMissing", timeHeader(40) + "0\n0\n0\n", deviceVarnLI,
                    inconsistent},
        RefusalCase{"WordBeyondVornik", "0x1FFFF\n", deviceVarnLI, "value in CSV file 'FILE' (line 1) out of range"},
        RefusalCase{"NegativeWord", "1\n-1\n", deviceCorvan, "value in CSV file 'FILE' (line 2) out of range"},
        // Lines are counted as an editor shows them: comments, blank lines and every kind of line end.
        RefusalCase{"LineAfterComments", "% head\n\n0.5\r\n0.5\rabc\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 5), only numerical values are allowed"},
        RefusalCase{"LineOfAChannelLine", "0.1 0.2 0.3\n0.4 x 0.6\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 2), only numerical values are allowed"},
        RefusalCase{"TimeValueLine", "% Time (s);V\n-1;1\n0;y\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 3), only numerical values are allowed"},
        RefusalCase{"TimeColumnLine", "% Time (s),A,B\n0,1,2\n\n1,1,z\n", deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 4), only numerical values are allowed"},
        // A NUL byte would cut a number short; it is named wherever it stands.
        RefusalCase{"NulInANumber", std::string("0.5\n0.25\0" "7\n", 11), deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 2, column 5: a NUL byte), only numerical values are allowed"},
        RefusalCase{"NulInAComment", std::string("0.5\r\n% a\0\n", 10), deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 2, column 4: a NUL byte), only numerical values are allowed"},
        RefusalCase{"NulFirst", std::string("\0", 1), deviceVarnLI,
                    "wrong value in CSV file 'FILE' (line 1, column 1: a NUL byte), only numerical values are allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFileTest, ChannelCountsBeyondSixteenBitsAreRefused) {
  std::string wide;
  for (int i = 0; i < 70000; ++i) wide += "0.5,";
  wide += "0.5\n0.5\n";
  EXPECT_EQ(parse(wide).error, inconsistent);
}

TEST(TextFileTest, WavetableReadsOnFirstNeedAndWrapsFailures) {
  test::TempDir dir("qorvex-wavefile");
  const auto constants = getDeviceConstants(deviceVarnLI);
  Wavetable table(constants, 0, 0, "");
  const auto broken = table.newFileWaveform("broken", test::writeFile(dir / "broken.csv", "x\n").string());
  const auto good = table.newFileWaveform("good", test::writeFile(dir / "good.csv", "0.5\n0.25\n").string());
  EXPECT_TRUE(good->signal.samples.empty()) << "registering reads nothing";
  EXPECT_EQ(table.waveformLength("good"), 2u);
  try {
    table.loadWaveform(broken);
    FAIL() << "a broken file must be refused";
  } catch (const WavetableException& e) {
    EXPECT_THAT(e.what(), HasSubstr("only numerical values are allowed"));
  }
}

// Amplitudes beyond +-1.0 are played limited to full scale: the compile says
// so with the file's first such line, also when the samples come from the
// parse cache (the second pass).
struct FullScaleCase {
  const char* name;
  std::string content;
  std::uint64_t line;  // 0: no warning
};

void PrintTo(const FullScaleCase& c, std::ostream* os) { *os << c.name; }

class FullScaleWarningTest : public ::testing::TestWithParam<FullScaleCase> {};

TEST_P(FullScaleWarningTest, NamesTheFirstLineBeyondFullScale) {
  const auto& c = GetParam();
  test::TempDir dir("qorvex-wavefile");
  const auto path = test::writeFile(dir / "w.csv", c.content).string();
  const auto constants = getDeviceConstants(deviceVarnLI);
  for (const char* pass : {"parsed", "from the cache"}) {
    SCOPED_TRACE(pass);
    Wavetable table(constants, 0, 1 << 20, dir / "cache");
    std::vector<std::string> warnings;
    table.setMessageCallback([&warnings](const std::string& text, int) { warnings.push_back(text); });
    const auto wave = table.newFileWaveform("w", path);
    table.loadWaveform(wave);
    // A table read a channel a line says so first.
    std::vector<std::string> expected;
    if (std::string(c.name) == "LinesAreChannels")
      expected.push_back("CSV file '" + path + "': with fewer data lines (2) than columns, each line is read as one "
                         "channel");
    if (c.line == 0) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      expected.push_back("CSV file '" + path + "' (line " + std::to_string(c.line) +
                         ") has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0");
      EXPECT_THAT(warnings, ::testing::ElementsAreArray(expected));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullScaleWarningTest,
    ::testing::Values(FullScaleCase{"WithinFullScale", "0.5\n-1\n1.0\n", 0},
                      FullScaleCase{"IntegerWords", "0x7FFC\n0xFFFF\n1\n", 0},
                      FullScaleCase{"HugeValueAfterComments", "% head\n0.5\n\n1e308\n2\n", 4},
                      FullScaleCase{"LinesAreChannels", "0.5 0.5 0.5\n0.5 -1.5 0.5\n", 2},
                      FullScaleCase{"TimeColumns", "% Time (s),Ch1,Ch2\n0.0,0.5,-0.5\n1e-9,0.25,1.25\n", 3},
                      FullScaleCase{"TimeBlocks", "% Time (s);Value\n-1e-9;1\n0;-1.001\n", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Mutations of valid files, aimed at the shapes that once wrote past their
// arrays or divided by zero: every file is refused cleanly or parsed.
TEST(TextFileTest, RandomlyMutatedFilesAreRefusedOrParsed) {
  const std::vector<std::string> seeds = {
      "0.1,0.2\n0.3,0.4\n", "0x7FFC\n1\n", "% Time (s);V\n-1;1\n1;2\n-1;3\n1;4\n",
      "% Time (s),A,B\n0,1,2\n1,3,4\n", "1 2 3\n4 5 6\n", "% c\n0.5 % x\n\n-0.5\n"};
  const std::string alphabet = ",; \t\n\r%-.0123456789ex";
  std::mt19937 random(seedOr(20261214));
  int parsed = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      switch (random() % 4) {
        case 0: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        case 2: if (at < text.size()) text[at] = alphabet[random() % alphabet.size()]; break;
        default: text.insert(at, text.substr(0, random() % (text.size() + 1))); break;
      }
    }
    const Parsed p = parse(text, round % 2 ? deviceVarnLI : deviceBriskSG);
    if (!p.error.empty()) {
      ++refused;
      continue;
    }
    ++parsed;
    ASSERT_GT(p.channels, 0) << text;
    ASSERT_EQ(p.samples.size(), std::uint64_t{p.channels} * p.length) << text;
    ASSERT_EQ(p.markers.size(), p.samples.size()) << text;
  }
  EXPECT_GT(parsed, 100);
  EXPECT_GT(refused, 100);
}

// A file is read in pieces: cells, line ends ("\r\n" too), comments and
// NUL bytes split across pieces of a few bytes read as in one piece, the
// same samples or the same refusal.
TEST(TextFileTest, FilesReadInTinyPiecesReadAsInOne) {
  const std::vector<std::string> seeds = {
      "0.1,0.2\r\n0.3,0.4\r\n", "0x7FFC\n1\n", "% Time (s);V\n-1;1\n1;2\n-1;3\n1;4\n",
      "% Time (s),A,B\n0,1,2\n1,3,4\n", "1 2 3\n4 5 6\n", "% c\n0.5 % x\n\n-0.5\n", "1.5\r\r\n-2\n\r0.25"};
  const std::string alphabet = std::string(",; \t\n\r%-.0123456789ex", 21) + std::string(1, '\0');
  std::mt19937 random(seedOr(20261217));
  int parsed = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = seeds[random() % seeds.size()];
    for (int e = 1 + static_cast<int>(random() % 4); e > 0; --e) {
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: text.insert(at, text.substr(0, random() % (text.size() + 1))); break;
      }
    }
    const std::uint32_t device = round % 2 ? deviceVarnLI : deviceBriskSG;
    const Parsed whole = parse(text, device);
    parsed += whole.error.empty();
    for (const std::size_t piece : {1, 2, 3, 5})
      ASSERT_EQ(parse(text, device, piece), whole) << "pieces of " << piece << " bytes: " << ::testing::PrintToString(text);
  }
  EXPECT_GT(parsed, 100);
}

// Amplitude cells in the forms a user's tools write, read in place: every
// sample is bit for bit what strtod makes of its cell.
TEST(TextFileTest, RandomCellsReadAsStrtodReadsThem) {
  std::mt19937_64 random(1214);
  std::uniform_real_distribution<double> unit(-1, 1);
  const char* const forms[] = {"%.17g", "%g", "%.3e", "%.10E", "%+.6f", "%a", "%.0f", "%.20f"};
  const char* const separators[] = {",", ";", " ", "\t", ", ", " ;\t"};
  for (int file = 0; file < 40; ++file) {
    const int columns = 1 + static_cast<int>(random() % 5);
    std::string text;
    std::vector<std::string> cells;
    for (int row = 0; row < 50; ++row) {
      for (int c = 0; c < columns; ++c) {
        double v = unit(random);
        if (random() % 8 == 0) v *= std::pow(10.0, static_cast<int>(random() % 40) - 20);
        char cell[64];
        std::snprintf(cell, sizeof cell, forms[random() % std::size(forms)], v);
        cells.emplace_back(cell);
        text += cell;
        text += c + 1 < columns ? separators[random() % std::size(separators)] : (random() % 2 ? "\r\n" : "\n");
      }
    }
    const Parsed p = parse(text, deviceBriskSG);
    ASSERT_EQ(p.error, "") << text;
    ASSERT_EQ(p.samples.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const double want = std::strtod(cells[i].c_str(), nullptr);
      ASSERT_EQ(std::memcmp(&p.samples[i], &want, sizeof want), 0) << cells[i] << " read as " << p.samples[i];
    }
  }
}

}  // namespace
}  // namespace qorvex::awg
