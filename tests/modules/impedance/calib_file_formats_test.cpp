#include "modules/impedance/calib_binary_image.hpp"
#include "modules/impedance/calib_trace_json.hpp"
#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "support/process_memory.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace qorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

ImpedanceCalibrationData oneTrace(std::uint32_t mode = 7) {
  ImpedanceCalibrationData d;
  d.mode = mode;
  d.device = "dev3100";
  d.setDefaultFreqLimits();
  ImpedanceCalibrationTrace t("", 2);
  t.frequency = {1000, 2000};
  t.voltageRanges = {3};
  t.currentRanges = {0.01F};
  t.zShort = {{0.5, 0.1}, {0.5, 0.2}};
  t.zOpen = {{1e9, -1e7}, {1e9, -5e6}};
  t.zLoad = {{1000, 1}, {1000, 2}};
  d.traces.push_back(t);
  return d;
}

template <class T>
T at(const Bytes& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

// --- JSON ----------------------------------------------------------------------

TEST(CalibTraceJson, WritesTheFixedLayout) {
  Bytes out;
  writeCalibTraceJSON(oneTrace(), out);
  const std::string text = textOf(out);
  EXPECT_EQ(text.rfind("{\n  \"HEADER\":\n  {\n    \"MODE\": \"SOL\",\n    \"VERSION\": 1,\n", 0), 0U) << text;
  EXPECT_NE(text.find("    \"VOLTAGEINPUT\": \"VOLTAGEINPUT1\"\n  },\n  \"TRACES\":\n  [\n    {\n      \"CONDITION\":\n      {\n"
                      "        \"FLAGS\": 0,\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"FREQLIMIT4T\": [[0.01, 10000000], [0.001, 1000000], [1e-05, 1000], [0, 0]"), std::string::npos);
  EXPECT_NE(text.find("\"FREQUENCY\": [1000 ,2000],\n        \"LOAD\": [[1000, 1] ,[1000, 2]],\n"), std::string::npos) << text;
  // Lists holding NaN are left out; the last written list carries no comma.
  EXPECT_EQ(text.find("COMMONMODE"), std::string::npos);
  EXPECT_NE(text.find("\"SHORT\": [[0.5, 0.1] ,[0.5, 0.2]]\n      }\n    }\n  ]\n}\n"), std::string::npos) << text;
}

TEST(CalibTraceJson, EmptyDataWriteAnEmptyHeaderAndReadBackAsDefaults) {
  Bytes out;
  writeCalibTraceJSON(ImpedanceCalibrationData(), out);
  EXPECT_EQ(textOf(out), "{\n  \"HEADER\":\n  {\n  },\n  \"TRACES\":\n  [\n  ]\n}\n");
  ImpedanceCalibrationData d = oneTrace();
  parseCalibTraceJSON(d, out, "dev1");
  EXPECT_TRUE(d.traces.empty());
  EXPECT_EQ(d.mode, 0U);
  EXPECT_EQ(d.points, 2);
  EXPECT_EQ(d.freqLimit2T.size(), 8U);
  EXPECT_EQ(d.device, "");
}

TEST(CalibTraceJson, RoundTripsTracesAndEscapedStrings) {
  ImpedanceCalibrationData d = oneTrace();
  d.comment = "say \"hi\"\\ and\tgo\n";
  Bytes out;
  writeCalibTraceJSON(d, out);
  ImpedanceCalibrationData back;
  parseCalibTraceJSON(back, out, "dev3100");
  ASSERT_EQ(back.traces.size(), 1U);
  EXPECT_EQ(back.comment, d.comment);
  EXPECT_EQ(back.traces[0].zLoad, d.traces[0].zLoad);
  EXPECT_EQ(back.traces[0].frequency, d.traces[0].frequency);
  EXPECT_TRUE(std::isnan(back.traces[0].zCommonMode[1].real()));
  EXPECT_TRUE(back.traces[0].loadInterpolator.built());
}

TEST(CalibTraceJson, ReadsKeysInAnyCaseAndMapsInputsAndLoads) {
  const std::string text = R"({"header": {"Mode": "lll", "voltageinput": "AUXIN2", "CurrentInput": "currentinput1",
      "comment": "a & b <c> &amp;", "freqlimit4t": [[1, 2]]},
    "Traces": [{"condition": {"voltageranges": 3, "CURRENTRANGES": [0.01], "shortrl": [1, 2]},
                "trace": {"frequency": [1, 2], "load0": [[1, 1], [2, 2]], "Load2": [[3, 3], [4, 4]], "load1": [[5, 5]]}}]})";
  ImpedanceCalibrationData d;
  parseCalibTraceJSON(d, bytesOf(text), "dev1");
  EXPECT_EQ(d.mode, 8U);
  EXPECT_EQ(d.voltageInput, 9U);
  EXPECT_EQ(d.currentInput, 0U);
  EXPECT_EQ(d.comment, "a &amp; b &lt;c&gt; &amp;");
  EXPECT_EQ(d.freqLimit4T.size(), 8U);  // a short list gives the default table
  ASSERT_EQ(d.traces.size(), 1U);
  const auto& t = d.traces[0];
  EXPECT_EQ(t.voltageRanges, std::vector<float>{3});
  EXPECT_EQ(t.zShort[1], std::complex<double>(2, 2));
  EXPECT_EQ(t.zLoad[0], std::complex<double>(3, 3));
  EXPECT_TRUE(std::isnan(t.zOpen[0].real()));  // one value for two frequencies
  EXPECT_EQ(t.short2TRL, std::complex<double>(1, 2));  // not all three 2T pairs given
}

struct RefusalCase {
  const char* name;
  std::string json;
  std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { test::printFields(c, os); }

class CalibTraceJsonRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CalibTraceJsonRefusal, Throws) {
  ImpedanceCalibrationData d;
  EXPECT_EQ(test::messageOf<QXException>([&] { parseCalibTraceJSON(d, bytesOf(GetParam().json), "dev1"); }),
            GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibTraceJsonRefusal,
    ::testing::Values(
        RefusalCase{"InternalOfAnotherDevice", R"({"HEADER": {"MODE": "INTERNAL", "DEVICE": "dev2"}})",
                    "Internal calibration cannot be transferred between devices."},
        RefusalCase{"UnknownCurrentInput", R"({"HEADER": {"CURRENTINPUT": "AUXIN3"}})", "Invalid input type for current input."},
        RefusalCase{"UnknownVoltageInput", R"({"HEADER": {"VOLTAGEINPUT": ""}})", "Invalid input type for voltage input."},
        RefusalCase{"VersionNotANumber", R"({"HEADER": {"VERSION": "x"}})", "conversion of data to type \"unsigned int\" failed"},
        RefusalCase{"NegativeFlags", R"({"TRACES": [{"CONDITION": {"FLAGS": -1}}]})",
                    "conversion of data to type \"unsigned int\" failed"}),
    test::CaseName());

// Frequencies 1 kHz, 1.1 kHz, ... as a JSON list text.
std::string frequencies(int points) {
  std::string text;
  for (int i = 0; i < points; ++i) text += (i ? ", " : "") + std::to_string(1000 + 100 * i);
  return "[" + text + "]";
}

// A ".cal" document: `header` is the text of the HEADER object, `trace` the
// members of the one trace's TRACE object.
std::string calFile(const std::string& header, const std::string& trace) {
  return R"({"HEADER": )" + header + R"(, "TRACES": [{"CONDITION": {"VOLTAGERANGES": [3], "CURRENTRANGES": [0.01]},
             "TRACE": {)" + trace + "}}]}";
}
std::string calFile(const std::string& header, int points) {
  return calFile(header, R"("FREQUENCY": )" + frequencies(points));
}

// A ".cal" document of two points whose trace's CONDITION holds `condition`.
std::string calFileWithCondition(const std::string& condition) {
  return R"({"HEADER": {"MODE": "SOL", "POINTS": 2, "COMMENT": "nan"}, "TRACES": [{"CONDITION": {)" + condition +
         R"(}, "TRACE": {"FREQUENCY": )" + frequencies(2) + "}}]}";
}

std::string repeated(const std::string& member, int times) {
  std::string text = "{";
  for (int i = 0; i < times; ++i) text += (i ? ", " : "") + member;
  return text + "}";
}

// "[0,0,...]": the shortest text of `values` values.
std::string denseList(std::size_t values) {
  std::string text(2 * values + 1, ',');
  for (std::size_t i = 0; i < values; ++i) text[2 * i + 1] = '0';
  text.front() = '[';
  text.back() = ']';
  return text;
}

struct CalFileCase {
  const char* name;
  std::string json;
  std::string message;  // empty: the file is read
};
void PrintTo(const CalFileCase& c, std::ostream* os) { *os << c.name; }  // the texts run long

class CalibFileRefusal : public ::testing::TestWithParam<CalFileCase> {};

TEST_P(CalibFileRefusal, RefusesContradictionsNamingTheMember) {
  const std::string message =
      test::messageOf<QXException>([&] { (void)parseCalibFileJSON(bytesOf(GetParam().json), "dev1"); });
  EXPECT_EQ(message, GetParam().message.empty() ? test::kNoException : GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibFileRefusal,
    ::testing::Values(
        CalFileCase{"HeaderReplaced", calFile(R"({"x": [1, 2]})", 21),
                    "The member TRACES[0].TRACE.FREQUENCY holds 21 values, but HEADER.POINTS is 2."},
        CalFileCase{"PointsDisagree", calFile(R"({"MODE": "SOL", "POINTS": 5})", 4),
                    "The member TRACES[0].TRACE.FREQUENCY holds 4 values, but HEADER.POINTS is 5."},
        CalFileCase{"AllNumbersZero", calFile(R"({"MODE": "SOL", "START": 0, "STOP": 0, "POINTS": 0})", 2),
                    "The members HEADER.START (0) and HEADER.STOP (0) give an empty or non-finite frequency range."},
        CalFileCase{"StartAboveStop", calFile(R"({"START": 2e4, "STOP": 1e3})", 2),
                    "The members HEADER.START (20000) and HEADER.STOP (1000) give an empty or non-finite frequency range."},
        CalFileCase{"StopInfinite", calFile(R"({"STOP": "inf"})", 2),
                    "The members HEADER.START (1000) and HEADER.STOP (inf) give an empty or non-finite frequency range."},
        CalFileCase{"FrequencyNotANumber", calFile("{}", R"("FREQUENCY": [1000, "nan"])"),
                    "The member TRACES[0].TRACE.FREQUENCY holds a value that is not finite."},
        CalFileCase{"CompDelayRepeated", calFile(repeated(R"("COMPDELAY": [1e-9])", 20000), 2),
                    "The member HEADER.COMPDELAY appears 20000 times."},
        CalFileCase{"MemberInTwoCases", calFile(R"({"Start": 1, "START": 2})", 2),
                    "The member HEADER.START appears 2 times."},
        CalFileCase{"TraceListTwice", calFile("{}", R"("FREQUENCY": [1000, 2000], "frequency": [3000, 4000])"),
                    "The member TRACES[0].TRACE.FREQUENCY appears 2 times."},
        CalFileCase{"NoJson", "{\"HEADER\": ", "The text is no JSON: expected value (line 1)."},
        CalFileCase{"MoreValuesThanAnyCompensation", calFile("{}", R"("FREQUENCY": )" + denseList(calibJsonMaxValues)),
                    "Calibration JSON holds more than 1000000 values, more than any compensation has."},
        CalFileCase{"VoltageOffsetNanText", calFileWithCondition(R"("VOLTAGEOFFSET": "nan")"),
                    "The member TRACES[0].CONDITION.VOLTAGEOFFSET holds \"nan\", which is not a finite number."},
        CalFileCase{"CurrentOffsetInfinityText", calFileWithCondition(R"("CURRENTOFFSET": "-Infinity")"),
                    "The member TRACES[0].CONDITION.CURRENTOFFSET holds \"-Infinity\", which is not a finite number."},
        CalFileCase{"RangeListInfText", calFileWithCondition(R"("VOLTAGERANGES": [3, "INF"])"),
                    "The member TRACES[0].CONDITION.VOLTAGERANGES[1] holds \"INF\", which is not a finite number."},
        CalFileCase{"PairNanText", calFileWithCondition(R"("SHORTRL": [0.5, "NaN"])"),
                    "The member TRACES[0].CONDITION.SHORTRL[1] holds \"NaN\", which is not a finite number."},
        CalFileCase{"TextMembersMayReadNan", calFileWithCondition(R"("VOLTAGEOFFSET": 0.25)"), ""},
        CalFileCase{"MissingKeysTakeDefaults", calFile(R"({"MODE": "SOL"})", 2), ""},
        CalFileCase{"NoHeaderAtAll", R"({"TRACES": []})", ""}),
    test::CaseName());

// A dense list is refused before any tree is built: in a child process whose
// resident high-water mark is reset first, the refusal adds less than the
// text's own size.
TEST(CalibFile, ADenseListIsRefusedHoldingLessThanItsText) {
  const Bytes text = bytesOf(calFile("{}", R"("FREQUENCY": )" + denseList(calibJsonMaxValues + 1)));
  EXPECT_EQ(test::refusalInChild([&] { (void)parseCalibFileJSON(text, "dev1"); }, "holds more than 1000000 values",
                                  static_cast<long>(text.size()), [] { (void)parseCalibFileJSON(bytesOf("{"), "dev1"); }),
            "refused within the limit");
}

TEST(CalibFile, MissingHeaderKeysKeepTheDefaults) {
  const ImpedanceCalibrationData d = parseCalibFileJSON(bytesOf(calFile(R"({"MODE": "SOL"})", 2)), "dev1");
  EXPECT_EQ(d.mode, 7U);
  EXPECT_EQ(d.start, 1000.0);
  EXPECT_EQ(d.stop, 10000.0);
  EXPECT_EQ(d.points, 2);
  ASSERT_EQ(d.traces.size(), 1U);
  EXPECT_EQ(d.traces[0].frequency.size(), 2U);
}

TEST(CalibFile, WhatTheWriterWritesIsRead) {
  ImpedanceCalibrationData written = oneTrace();
  written.start = 1000;
  written.stop = 2000;
  Bytes text;
  writeCalibTraceJSON(written, text);
  const ImpedanceCalibrationData d = parseCalibFileJSON(text, "dev1");
  ASSERT_EQ(d.traces.size(), 1U);
  EXPECT_EQ(d.traces[0].zLoad, written.traces[0].zLoad);
}

TEST(CalibTraceJson, InternalOfTheSameDeviceInAnotherCaseIsRead) {
  ImpedanceCalibrationData d;
  parseCalibTraceJSON(d, bytesOf(R"({"HEADER": {"MODE": "INTERNAL", "DEVICE": "DEV1"}})"), "dev1");
  EXPECT_EQ(d.mode, 16U);
}

TEST(CalibTraceJson, SyntaxErrorsTooDeepAndTooLargeTextChangeNothing) {
  ImpedanceCalibrationData d = oneTrace();
  parseCalibTraceJSON(d, bytesOf("{\"HEADER\": "), "dev1");
  std::string deep(200, '[');
  parseCalibTraceJSON(d, bytesOf("{\"TRACES\": " + deep), "dev1");
  Bytes huge(calibJsonMaxBytes + 1, ' ');
  parseCalibTraceJSON(d, huge, "dev1");
  EXPECT_EQ(d.traces.size(), 1U);
  EXPECT_EQ(d.mode, 7U);
}

TEST(CalibTraceJson, WriterRefusesNumbersJsonCannotCarry) {
  ImpedanceCalibrationData d = oneTrace();
  d.start = std::numeric_limits<double>::infinity();
  Bytes out;
  EXPECT_EQ(test::messageOf<QXException>([&] { writeCalibTraceJSON(d, out); }),
            "Calibration data hold a number that JSON cannot carry.");
}

// --- binary image -----------------------------------------------------------

TEST(CalibBinaryImage, NoTracesGiveAnEmptyImage) {
  Bytes out{1, 2, 3};
  writeCalibBinaryData(ImpedanceCalibrationData(), out);
  EXPECT_TRUE(out.empty());
}

TEST(CalibBinaryImage, AnEmptyTraceTakes164BytesAfterTheHeader) {
  ImpedanceCalibrationData d;
  d.setDefaultFreqLimits();
  d.compDelay = {1e-9, 2e-9};
  d.version = 3;
  d.device = "dev12345678xyz";
  d.comment = std::string(32, 'c');
  d.traces.emplace_back();
  Bytes out;
  writeCalibBinaryData(d, out);
  const std::size_t header = 440 + 8 * 2;
  ASSERT_EQ(out.size(), header + 164);
  EXPECT_EQ(at<std::uint32_t>(out, 0), header + 164);
  EXPECT_EQ(at<std::uint32_t>(out, 4), 3U);
  EXPECT_EQ(at<std::uint32_t>(out, 20), 3U);
  EXPECT_EQ(at<std::uint32_t>(out, 8), header - 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[24]), 8), "dev12345");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[72]), 32), std::string(32, 'c'));
  EXPECT_EQ(out[104], 0);
  EXPECT_EQ(at<std::uint32_t>(out, header), header + 164);
  EXPECT_EQ(at<std::uint32_t>(out, header + 4), header + 28 + 128);
}

struct ImageRefusalCase {
  const char* name;
  int fault;
};
void PrintTo(const ImageRefusalCase& c, std::ostream* os) { test::printFields(c, os); }

class CalibBinaryImageRefusal : public ::testing::TestWithParam<ImageRefusalCase> {};

TEST_P(CalibBinaryImageRefusal, ThrowsWithAClearMessage) {
  ImpedanceCalibrationData d = oneTrace();
  if (GetParam().fault == 0) d.freqLimit4T.resize(7);
  if (GetParam().fault == 1) d.freqLimit2T.clear();
  if (GetParam().fault == 2) d.traces[0].zLoad.pop_back();
  Bytes out;
  EXPECT_THROW(writeCalibBinaryData(d, out), QXException);
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibBinaryImageRefusal,
                         ::testing::Values(ImageRefusalCase{"SevenLimitPairs", 0}, ImageRefusalCase{"NoTwoTerminalLimits", 1},
                                           ImageRefusalCase{"ZListShorterThanFrequencies", 2}),
                         test::CaseName());

// Random damage to valid text: the reader either reads it or refuses it with
// a QXException; the image writer then takes whatever the reader kept.
TEST(CalibFormatsFuzz, DamagedTextNeverCrashesReaderOrImageWriter) {
  Bytes text;
  writeCalibTraceJSON(oneTrace(), text);
  std::mt19937 random(20261214);
  const char alphabet[] = "{}[],:\"0123456789.-eE \n";
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = text;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t where = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged[where] = static_cast<std::uint8_t>(alphabet[random() % (sizeof alphabet - 1)]); break;
        case 1: damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(where)); break;
        default: damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(where), static_cast<std::uint8_t>(random())); break;
      }
      if (damaged.empty()) damaged.push_back('{');
    }
    ImpedanceCalibrationData d;
    try {
      parseCalibTraceJSON(d, damaged, "dev3100");
      Bytes image;
      writeCalibBinaryData(d, image);
      if (!image.empty()) {
        EXPECT_EQ(at<std::uint32_t>(image, 0), image.size());
      }
    } catch (const QXException&) {
    }
  }
}

}  // namespace
}  // namespace qorvex
