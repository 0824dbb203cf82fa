// Programs with node writes, user-register writes and loops compiled through
// the C export; the image's words run on the test sequencer model.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <boost/json.hpp>

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

namespace {

using qorvex::test::ModelEvent;

struct Compiled {
  Compiled() : result(qxAPIAllocateCompileResult()) {}
  ~Compiled() { qxAPIDeallocateCompileResult(result); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  std::vector<std::uint8_t> image() const { return {result->elfData, result->elfData + result->elfSize}; }
  std::string messages() const {
    return std::string(boost::json::parse(result->messages).as_object().at("messages").as_string());
  }
  QXCompileResult* result;
};

std::vector<std::uint32_t> sectionWords(const qorvex::awg::ElfReader& reader, const std::string& name) {
  const auto& data = reader.getSection(name).data;
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 4 <= data.size(); i += 4) words.push_back(qorvex::awg::elf::load32(data.data() + i));
  return words;
}

bool containsRun(const std::vector<ModelEvent>& trace, const std::vector<ModelEvent>& run) {
  return std::search(trace.begin(), trace.end(), run.begin(), run.end()) != trace.end();
}

ModelEvent st(std::uint32_t address, std::uint32_t value) { return {"st", {address, value}}; }
const ModelEvent trap{"trap", {}};

constexpr const char* kProgram =
    "var v = 5;\n"
    "setUserReg(3, 7);\n"
    "setInt(\"demods/0/adcselect\", v);\n"
    "setDouble(\"oscs/0/freq\", 1e6);\n"
    "repeat (3) { setTrigger(1); setTrigger(0); }\n";

TEST(CompileExportPrograms, NodeAndUserRegisterWritesAndALoopRunOnTheModel) {
  Compiled c;
  ASSERT_EQ(qxAPICompileCadl(kProgram, "VarnLI", "", 0, "{}", c.result), QX_SUCCESS) << c.result->messages;
  const qorvex::awg::ElfReader reader(c.image(), "compiled");
  qorvex::test::ModelOptions options;
  options.mosket = false;
  const auto run = qorvex::test::runWords(sectionWords(reader, ".text"), options);
  ASSERT_TRUE(run.finished);
  // The user register's request and the integer node's request end in
  // trap; the frequency node (2^48 / 1800 for 1 MHz at 1.8 GHz) is direct.
  const std::vector<ModelEvent> writes{st(3, 7),      st(16, 11),   st(17, 3),          trap,
                                       st(16, 1),     st(17, 5376), st(18, 5),          st(20, 0x3f800000),
                                       trap,          st(23, 1756164405), st(25, 36),   st(24, 0)};
  EXPECT_TRUE(containsRun(run.trace, writes));
  std::vector<ModelEvent> triggers;
  for (const auto& e : run.trace)
    if (e.what == "st" && e.values[0] == 34) triggers.push_back(e);
  EXPECT_EQ(triggers, (std::vector<ModelEvent>{st(34, 1), st(34, 0), st(34, 1), st(34, 0), st(34, 1), st(34, 0)}));
  EXPECT_EQ(sectionWords(reader, ".nodes"), (std::vector<std::uint32_t>{5376, 1, 5120, 2}));
}

TEST(CompileExportPrograms, SameSourceGivesTheSameImageTwice) {
  Compiled first;
  Compiled second;
  const char* parameters = R"({"samplerate": 2.4e9})";
  const char* source = "resetOscPhase();\nsetDouble(\"sigouts/0/range\", 1.5);\nsetUserReg(35, 7);\n";
  ASSERT_EQ(qxAPICompileCadl(source, "Corvan8", "", 0, parameters, first.result), QX_SUCCESS) << first.result->messages;
  ASSERT_EQ(qxAPICompileCadl(source, "Corvan8", "", 0, parameters, second.result), QX_SUCCESS);
  EXPECT_GT(first.result->elfSize, 0u);
  EXPECT_EQ(first.image(), second.image());
}

// Values carried across branch joins: a comparison's 1 on the path that
// skips its clearing write, a var written in a switch case not taken, and
// a value read on every pass of a loop whose head follows an if. Enough
// vars stay live (n read and changed, k constants) that the optimizer must
// load constants again near their reads.
std::string underPressure(int n, int k, const std::string& body, const std::string& reads = "") {
  std::string head;
  std::string changes;
  std::string tail;
  for (int i = 0; i < n; ++i) {
    head += "var x" + std::to_string(i) + " = getUserReg(" + std::to_string(8 + i % 8) + ");\n";
    changes += "x" + std::to_string(i) + " += 1;\n";
    tail += "setUserReg(" + std::to_string(20 + i) + ", x" + std::to_string(i) + ");\n";
  }
  for (int i = 0; i < k; ++i) {
    head += "var k" + std::to_string(i) + " = " + std::to_string(40 + i) + ";\n";
    tail += "setUserReg(" + std::to_string(40 + i) + ", k" + std::to_string(i) + ");\n";
  }
  return head + body + (reads.empty() ? "" : changes + reads) + tail;
}

std::vector<ModelEvent> userRegisterWrites(const char* device, const std::string& source) {
  Compiled c;
  const char* parameters = std::strcmp(device, "Corvan8") == 0   ? R"({"samplerate": 2.4e9})"
                           : std::strcmp(device, "BriskQC") == 0 ? R"({"sequencer": "qa"})"
                                                                 : "{}";
  EXPECT_EQ(qxAPICompileCadl(source.c_str(), device, "", 0, parameters, c.result), QX_SUCCESS) << c.result->messages;
  const qorvex::awg::ElfReader reader(c.image(), "compiled");
  qorvex::test::ModelOptions options;
  options.mosket = std::strcmp(device, "Corvan8") == 0 || std::strcmp(device, "BriskQC") == 0;
  const auto run = qorvex::test::runWords(sectionWords(reader, ".text"), options);
  EXPECT_TRUE(run.finished);
  std::vector<ModelEvent> writes;
  for (const auto& e : run.trace)
    if (e.what == "st" && e.values[0] >= 1 && e.values[0] <= 7) writes.push_back(e);
  return writes;
}

TEST(CompileExportPrograms, ValuesCarriedAcrossBranchJoins) {
  const std::string comparison = underPressure(4, 0,
      "var a = 1;\nvar b = 5;\nvar t0 = 0;\nvar t1 = 3;\nvar t2 = 1;\nvar t3 = -5;\nvar t4 = 0;\nvar t5 = 0;\n"
      "var i0 = 0;\nwhile (i0 < 1) {\n  i0 += 1;\n  t1 = (t5 || t4) && t1 < t0;\n"
      "  if (t1 < b && (t1 ? t2 && t2 : 1)) { } else { t3 = a ? 1 : 2; }\n}\nsetUserReg(4, t3);\n");
  const std::string switchCase = underPressure(8, 4,
      "var t1 = -2;\nvar t2 = 7;\nvar t3 = 5;\n"
      "switch (t3) {\n  case 2:\n    t1 = 99;\n  default:\n    t2 = t2 + 1;\n}\n",
      "setUserReg(5, t1);\nsetUserReg(6, t2);\n");
  const std::string loopAfterIf =
      "var x = 50;\nvar i = 0;\nif (i == 0) {\n  setUserReg(2, 1);\n}\n"
      "while (i < 2) {\n  i += 1;\n  setUserReg(1, x);\n  var y = i + 7;\n  var z = y + i;\n  setUserReg(3, z);\n}\n";
  for (const char* device : {"VarnLI", "VarnQA", "Corvan8", "BriskQC"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(userRegisterWrites(device, comparison), (std::vector<ModelEvent>{st(4, 0xFFFFFFFBu)}));
    EXPECT_EQ(userRegisterWrites(device, switchCase), (std::vector<ModelEvent>{st(5, 0xFFFFFFFEu), st(6, 8)}));
    EXPECT_EQ(userRegisterWrites(device, loopAfterIf),
              (std::vector<ModelEvent>{st(2, 1), st(1, 50), st(3, 9), st(1, 50), st(3, 11)}));
  }
}

// The plays of a run: the play instructions the sequencer executed.
std::size_t playsRun(const char* device, const std::string& source) {
  Compiled c;
  const char* parameters = std::strcmp(device, "Corvan8") == 0 ? R"({"samplerate": 2.4e9})" : "{}";
  EXPECT_EQ(qxAPICompileCadl(source.c_str(), device, "", 0, parameters, c.result), QX_SUCCESS) << c.result->messages;
  const qorvex::awg::ElfReader reader(c.image(), "compiled");
  qorvex::test::ModelOptions options;
  options.mosket = std::strcmp(device, "Corvan8") == 0;
  const auto run = qorvex::test::runWords(sectionWords(reader, ".text"), options);
  EXPECT_TRUE(run.finished);
  return static_cast<std::size_t>(std::count_if(run.trace.begin(), run.trace.end(), [](const ModelEvent& e) {
    return e.what == "wvf" || e.what == "wvfe" || e.what == "wvfi";
  }));
}

// A function that plays, called where its value is used (a declaration, a
// built-in's argument, an operator, a condition): every play runs.
TEST(CompileExportPrograms, PlaysOfAFunctionCalledForItsValueRun) {
  const std::string function = "var f(var p) {\n  playWave(ones(32));\n  return p + 1;\n}\n";
  for (const char* device : {"VarnLI", "Corvan8"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(playsRun(device, function + "var r = f(getUserReg(8));\nsetUserReg(1, r);\n"), 1u);
    EXPECT_EQ(playsRun(device, function + "setUserReg(1, f(getUserReg(8)));\n"), 1u);
    EXPECT_EQ(playsRun(device, function + "setUserReg(1, f(getUserReg(8)) + f(2));\n"), 2u);
    EXPECT_EQ(playsRun(device, function + "if (f(getUserReg(8))) {\n  playWave(zeros(32));\n}\n"), 2u);
    EXPECT_EQ(playsRun(device, function + "var i = 0;\nwhile (f(i) < 3) {\n  i += 1;\n}\n"), 3u);
  }
}

// & and | are bitwise whatever their operands: a comparison's truth value is
// the number 0 or 1 there; a constant switch selects the case a var of its
// value would (its whole number).
TEST(CompileExportPrograms, BitwiseOperatorsWithATruthConstantAndAConstantSwitch) {
  const std::string program =
      "var v = 6;\nsetUserReg(1, v | (1 > 2));\nsetUserReg(2, v & (1 < 2));\nsetUserReg(3, (1 < 2) | v);\n"
      "setUserReg(4, v || (1 > 2));\n"
      "switch (3 & 7) {\n  case 3: setUserReg(5, 1);\n  default: setUserReg(5, 2);\n}\n"
      "switch (3 / 2) {\n  case 1: setUserReg(6, 1);\n  default: setUserReg(6, 2);\n}\n";
  for (const char* device : {"VarnLI", "Corvan8"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(userRegisterWrites(device, program),
              (std::vector<ModelEvent>{st(1, 6), st(2, 0), st(3, 7), st(4, 1), st(5, 1), st(6, 1)}));
  }
}

TEST(CompileExportPrograms, RefusedWriteGivesACodeAndItsMessageButNoImage) {
  Compiled c;
  EXPECT_NE(qxAPICompileCadl("setSinePhase(0.0);\nsetUserReg(1024, 0);\n", "BriskSG8", "", 0, R"({"sequencer": "sg"})",
                             c.result),
            QX_SUCCESS);
  EXPECT_EQ(c.result->elfData, nullptr);
  EXPECT_EQ(c.result->elfSize, 0u);
  EXPECT_NE(c.messages().find("Compiler Error (line: 2): setUserReg register must be in the range of 0 to 15"),
            std::string::npos)
      << c.messages();
}

TEST(CompileExportPrograms, AConstantWithoutAWholeNumberAsTruthNamesTheOperatorAndTheValue) {
  Compiled c;
  EXPECT_NE(qxAPICompileCadl("wait(1);\nsetUserReg(0, 1e10 || 0);\n", "VarnLI", "", 0, "{}", c.result), QX_SUCCESS);
  EXPECT_EQ(c.result->elfData, nullptr);
  EXPECT_NE(c.messages().find("Compiler Error (line: 2): '||' can't take 1e+10 as a truth value: its whole number "
                              "lies outside the 32-bit range"),
            std::string::npos)
      << c.messages();
}

TEST(CompileExportPrograms, AByteOrderMarkBeforeTheProgramIsSkipped) {
  Compiled c;
  EXPECT_EQ(qxAPICompileCadl("\xEF\xBB\xBFwait(1);\n", "VarnLI", "", 0, "{}", c.result), QX_SUCCESS) << c.messages();
  EXPECT_NE(c.result->elfData, nullptr);
}

// Whether iconv (not our code) takes the text as UTF-8 from end to end.
bool iconvAcceptsUtf8(const std::string& text) {
  const iconv_t cd = iconv_open("UTF-8", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  std::string out(text.size() * 4 + 16, '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(cd);
  return done != static_cast<std::size_t>(-1) && inLeft == 0;
}

// Bytes that are no UTF-8 in a message of a compile that succeeds and in a
// syntax error that fails one: the result text is UTF-8 either way.
class NonUtf8Source : public ::testing::TestWithParam<const char*> {};

TEST_P(NonUtf8Source, MessagesAreUtf8WithTheBytesReplaced) {
  const std::string bad = GetParam();
  ASSERT_FALSE(iconvAcceptsUtf8(bad));
  Compiled info;
  ASSERT_EQ(qxAPICompileCadl(("wait(1);\ninfo(\"" + bad + "\");\n").c_str(), "VarnLI", "", 0, "{}", info.result),
            QX_SUCCESS);
  EXPECT_TRUE(iconvAcceptsUtf8(info.result->messages)) << info.result->messages;
  EXPECT_NE(info.messages().find("Info (line: 2): "), std::string::npos) << info.messages();
  EXPECT_NE(info.messages().find("\xEF\xBF\xBD"), std::string::npos) << info.messages();
  Compiled failed;
  EXPECT_NE(qxAPICompileCadl(("wait(1);\nwait(1) \"" + bad + "\";\n").c_str(), "VarnLI", "", 0, "{}", failed.result),
            QX_SUCCESS);
  EXPECT_TRUE(iconvAcceptsUtf8(failed.result->messages)) << failed.result->messages;
  EXPECT_NE(failed.messages().find("(line: 2): syntax error, unexpected '\""), std::string::npos) << failed.messages();
  EXPECT_NE(failed.messages().find("\xEF\xBF\xBD\"'"), std::string::npos) << failed.messages();
}

std::string nonUtf8CaseName(const ::testing::TestParamInfo<const char*>& info) {
  static const char* names[] = {"LoneFF", "LoneContinuation", "CutTwoByte", "CutThreeByte", "Overlong", "Surrogate"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Bytes, NonUtf8Source,
                         ::testing::Values("\xff", "\x80", "a\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80"),
                         nonUtf8CaseName);

}  // namespace
