// The stand-alone compile entry: keyword options, the compiler
// configuration it fills, padding and the result document.
#include "qxInterface/qxCore/compile/cadl_compiler.hpp"

#include "modules/awg/fake_compiler.hpp"
#include "modules/awg/test_home.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "utils/filesystem/qx_folder.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace qorvex::test {
namespace {

class CompileEntry : public ::testing::Test {
protected:
  std::pair<std::string, std::string> compile(const std::string& type, const std::string& options,
                                              const std::string& json, std::uint64_t index = 0) {
    return qorvex::detail::compileCadl("playWave(w);", type, options, index, json, fakeCompilerMaker(log, behaviour), [this] { return home.str(); });
  }
  AwgCompileSettings lastRun() {
    std::lock_guard lock(log->mutex);
    return log->runs.back();
  }
  std::vector<std::string> lastWavePaths() {
    std::lock_guard lock(log->mutex);
    return log->wavePaths.back();
  }

  TempDir home;
  std::shared_ptr<FakeCompilerLog> log = std::make_shared<FakeCompilerLog>();
  FakeCompilerBehaviour behaviour;
};

struct OptionError {
  const char* name;
  const char* type;
  const char* json;
  std::string message;
};

// What a type without a sequencer is told after the unsupported-type message.
const std::string kAwgTypes =
    " Device types with an AWG sequencer: Varn, VarnLI, VarnAWG, VarnQA, VarnIA, Corvan4, Corvan8, BriskQA2, "
    "BriskQA4, BriskSG4, BriskSG8, and BriskQC with sequencer qa or sg.";

void PrintTo(const OptionError& error, std::ostream* out) { *out << error.name; }

class CompileEntryOptionErrors : public CompileEntry, public ::testing::WithParamInterface<OptionError> {};

TEST_P(CompileEntryOptionErrors, RefusedBeforeCompiling) {
  const auto& c = GetParam();
  try {
    compile(c.type, "", c.json);
    FAIL() << "no exception";
  } catch (const QXException& e) {
    EXPECT_EQ(e.what(), c.message);
    EXPECT_EQ(e.code(), 0x801F);
  }
  EXPECT_TRUE(log->runs.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, CompileEntryOptionErrors,
    ::testing::Values(
        OptionError{"not_json", "VarnLI", "{samplerate: 1}", "Sequencer keyword arguments must be a valid JSON object."},
        OptionError{"array", "VarnLI", "[1, 2]", "Sequencer keyword arguments must be a valid JSON object."},
        OptionError{"empty_text", "VarnLI", "", "Sequencer keyword arguments must be a valid JSON object."},
        OptionError{"sequencer_number", "VarnLI", R"({"sequencer": 1})", "'sequencer' must be one of 'qa', 'sg', or 'auto'."},
        OptionError{"sequencer_unknown", "VarnLI", R"({"sequencer": "rf"})", "'sequencer' must be one of 'qa', 'sg', or 'auto'."},
        OptionError{"briskqc_auto", "BriskQC", R"({"sequencer": "auto"})",
                    "Unsupported device or sequencer type (BriskQC, sequencer: auto)." + kAwgTypes},
        OptionError{"no_awg", "BriskLI", R"({"sequencer": "qa"})",
                    "Unsupported device or sequencer type (BriskLI, sequencer: QA)." + kAwgTypes},
        OptionError{"corvan_without_rate", "Corvan8", "{}", "'samplerate' is mandatory for Corvan."},
        OptionError{"unknown_keyword", "VarnLI", R"({"unknown": [1]})", "Unknown keyword argument 'unknown'."},
        OptionError{"corvan_zero_rate", "Corvan8", R"({"samplerate": 0})", "'samplerate' must be a positive finite value."},
        OptionError{"corvan_negative_rate", "Corvan8", R"({"samplerate": -1.0})", "'samplerate' must be a positive finite value."},
        OptionError{"corvan_null_rate", "Corvan4", R"({"samplerate": null})", "'samplerate' must be a floating point value."},
        OptionError{"varn_with_rate", "VarnLI", R"({"samplerate": 1.8e9})", "'samplerate' is relevant for Corvan only."},
        OptionError{"varn_with_integer_rate", "VarnLI", R"({"samplerate": 5})", "'samplerate' is relevant for Corvan only."},
        OptionError{"filename_number", "VarnLI", R"({"filename": 3})", "'filename' must be a valid string."},
        OptionError{"wavepath_list", "VarnLI", R"({"wavepath": ["a"]})", "'wavepath' must be a string."},
        OptionError{"waveforms_number", "VarnLI", R"({"waveforms": 1})", "'waveforms' must be a string."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompileEntry, DefaultsOfAnEmptyObject) {
  const auto [image, document] = compile("VarnLI", "MF\nPID", "{}", 0);
  const auto run = lastRun();
  EXPECT_EQ(run.kind, 1u);
  EXPECT_TRUE(std::isnan(run.sampleRate));
  EXPECT_EQ(run.awgIndex, 0u);
  EXPECT_EQ(run.numCores, 1u);
  EXPECT_EQ(run.coreNumber, 0u);
  EXPECT_FALSE(run.fifoPlay);
  EXPECT_EQ(run.cacheSizeLimit, 0u);
  EXPECT_TRUE(run.cacheDirectory.empty());
  EXPECT_EQ(run.deviceOptions, (std::vector<std::string>{"MF", "PID"}));
  const auto wavePath = userFolderPath("WebServer", home.str()) / "awg" / "waves";
  EXPECT_EQ(lastWavePaths(), std::vector<std::string>{wavePath.string()});
  // The ELF writer got the default file name.
  EXPECT_EQ(log->elfNames.back(), "output");
  EXPECT_EQ(image.size() % 4, 0u);
}

// The AWG cores of each type with a sequencer (the device tables: a Corvan4
// drives two cores, a Corvan8 four, a Brisk type as many channels as its name
// says, a BriskQC two readout and six signal channels, the rest one): the
// last index compiles for that core, the next is refused naming the count.
struct CoreIndexCase {
  const char* type;
  const char* json;
  std::uint64_t cores;
};

void PrintTo(const CoreIndexCase& c, std::ostream* out) { *out << c.type << " " << c.json; }

class CompileEntryCoreIndex : public CompileEntry, public ::testing::WithParamInterface<CoreIndexCase> {};

TEST_P(CompileEntryCoreIndex, LastCoreCompilesTheNextIsRefused) {
  const auto& c = GetParam();
  compile(c.type, "", c.json, c.cores - 1);
  EXPECT_EQ(lastRun().awgIndex, c.cores - 1);
  const std::size_t runs = log->runs.size();
  for (const std::uint64_t index : {c.cores, c.cores + 1, std::uint64_t{0xFFFFFFFF}, ~std::uint64_t{0}}) {
    try {
      compile(c.type, "", c.json, index);
      ADD_FAILURE() << "index " << index << " compiled";
    } catch (const QXException& e) {
      EXPECT_EQ(e.code(), 0x801F);
      EXPECT_EQ(std::string(e.what()), "AWG core index " + std::to_string(index) + " is beyond the " +
                                           std::to_string(c.cores) + (c.cores == 1 ? " AWG core" : " AWG cores") +
                                           " of a " + c.type + " (indices 0 to " + std::to_string(c.cores - 1) +
                                           ").");
    }
  }
  EXPECT_EQ(log->runs.size(), runs) << "a refused index reached the compiler";
}

INSTANTIATE_TEST_SUITE_P(
    Types, CompileEntryCoreIndex,
    ::testing::Values(CoreIndexCase{"Varn", "{}", 1}, CoreIndexCase{"VarnLI", "{}", 1},
                      CoreIndexCase{"VarnQA", "{}", 1}, CoreIndexCase{"Corvan4", R"({"samplerate": 2.4e9})", 2},
                      CoreIndexCase{"Corvan8", R"({"samplerate": 2.4e9})", 4}, CoreIndexCase{"BriskQA2", "{}", 2},
                      CoreIndexCase{"BriskQA4", "{}", 4}, CoreIndexCase{"BriskSG4", "{}", 4},
                      CoreIndexCase{"BriskSG8", "{}", 8}, CoreIndexCase{"BriskQC", R"({"sequencer": "qa"})", 2},
                      CoreIndexCase{"BriskQC", R"({"sequencer": "sg"})", 6}),
    [](const auto& info) {
      return std::string(info.param.type) + (std::string(info.param.json).find("qa") != std::string::npos ? "_qa"
                                             : std::string(info.param.json).find("sg") != std::string::npos ? "_sg"
                                                                                                              : "");
    });

TEST_F(CompileEntry, AcceptedOptionForms) {
  compile("BriskQC", "", R"({"sequencer": "sG"})");
  EXPECT_EQ(lastRun().kind, 32u);
  compile("briskqc", "", R"({"sequencer": "qa"})");
  EXPECT_EQ(lastRun().kind, 8u);
  compile("VarnLI", "", R"({"samplerate": null})");
  EXPECT_EQ(lastRun().kind, 1u);
  compile("Corvan8", "", R"({"samplerate": 2.4e9})");
  EXPECT_EQ(lastRun().sampleRate, 2.4e9);
  compile("corvan8", "", R"({"samplerate": 2400000000})");
  EXPECT_EQ(lastRun().sampleRate, 2.4e9);
  EXPECT_TRUE(lastRun().fifoPlay);
  EXPECT_EQ(lastRun().sampleFormat, 1);
  compile("VarnLI", "", R"({"wavepath": "/w", "waveforms": "a.csv;;b.csv;"})");
  EXPECT_EQ(lastWavePaths(), (std::vector<std::string>{"/w/a.csv", "/w/b.csv"}));
  compile("VarnLI", "", R"({"wavepath": "/w", "waveforms": ""})");
  EXPECT_EQ(lastWavePaths(), std::vector<std::string>{"/w"});
}

TEST_F(CompileEntry, ResultDocumentPerKind) {
  struct Case {
    const char* type;
    const char* options;
    const char* json;
    std::uint64_t maxElfSize;
  };
  const Case cases[] = {{"VarnLI", "", "{}", 0x10000000}, {"Corvan8", "", R"({"samplerate": 2.0e9})", 0x10000000},
                        {"Corvan8", "me", R"({"samplerate": 2.0e9})", 0x80000000},
                        {"BriskQC", "", R"({"sequencer": "sg"})", 0x80000000}};
  behaviour.messages = "Warning (line: 2): \"quoted\"";
  for (const auto& c : cases) {
    const auto document = boost::json::parse(compile(c.type, c.options, c.json).second).as_object();
    EXPECT_EQ(document.size(), 2u) << c.type;
    EXPECT_EQ(document.at("messages").as_string(), "Warning (line: 2): \"quoted\"");
    EXPECT_EQ(document.at("maxelfsize").to_number<std::uint64_t>(), c.maxElfSize) << c.type << " " << c.options;
  }
}

TEST_F(CompileEntry, ImagePaddedToWholeWords) {
  for (std::size_t extra : {0u, 1u, 2u, 3u}) {
    behaviour.extraBytes = extra;
    const auto image = compile("VarnLI", "", R"({"filename": "pad"})").first;
    const auto plain = fakeElfImage(0, 0, "pad");
    EXPECT_EQ(image.size() % 4, 0u);
    EXPECT_EQ(image.size(), plain.size() + (extra + 3) / 4 * 4);
    EXPECT_EQ(image.substr(plain.size()), std::string(image.size() - plain.size(), '\0'));
  }
}

TEST_F(CompileEntry, CompilerErrorsAreWrapped) {
  behaviour.error = "Unknown function 'plai'";
  try {
    compile("VarnLI", "", "{}");
    FAIL() << "no exception";
  } catch (const QXException& e) {
    EXPECT_EQ(std::string(e.what()), "Compilation failed: Compiler Error (line: 1): Unknown function 'plai'");
    EXPECT_EQ(e.code(), 0x8000);
  }
}

// The user data folder is looked up, and so created, only for the default
// wave path: not when "wavepath" is given, not when an option is refused.
struct FolderLookupCase {
  std::string name;
  std::string json;
  int lookups;
  bool refused;
};
void PrintTo(const FolderLookupCase& c, std::ostream* os) { *os << c.name; }

class CompileEntryFolderLookup : public CompileEntry, public ::testing::WithParamInterface<FolderLookupCase> {};

TEST_P(CompileEntryFolderLookup, OnlyForTheDefaultWavePath) {
  int lookups = 0;
  auto run = [&] {
    return qorvex::detail::compileCadl("playWave(w);", "VarnLI", "", 0, GetParam().json, fakeCompilerMaker(log, behaviour),
                               [&] {
                                 ++lookups;
                                 return home.str();
                               });
  };
  if (GetParam().refused) {
    EXPECT_THROW(run(), QXException);
  } else {
    run();
  }
  EXPECT_EQ(lookups, GetParam().lookups);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompileEntryFolderLookup,
    ::testing::Values(FolderLookupCase{"default_wave_path", "{}", 1, false},
                      FolderLookupCase{"wave_path_given", R"({"wavepath": "/opt/waves"})", 0, false},
                      FolderLookupCase{"sequencer_refused", R"({"sequencer": "xy"})", 0, true},
                      FolderLookupCase{"sample_rate_refused", R"({"samplerate": 1.0})", 0, true}),
    test::CaseName());

// The public entry's default: below the home stand-in, never the real home.
TEST(CompileEntryCompiler, UserDataFolderBelowTheHomeStandIn) {
  TestHome home;
  (void)compileCadl("var a;\n", "VarnLI", "", 0, "{}");
  EXPECT_TRUE(std::filesystem::is_directory(home.dir / "Documents"));
}

// With the real compiler: a program compiles into an image with ".text" and
// a last section ".version_bin" carrying the target tag.
TEST(CompileEntryCompiler, RealProgram) {
  TempDir home;
  const auto result = qorvex::detail::compileCadl("var a;\nconst b;\ncvar c;\nstring s;\nwave w;\n", "VarnLI", "", 0,
                                                  "{}", makeAwgCompilerRun, [&] { return home.str(); });
  const std::vector<std::uint8_t> bytes(result.first.begin(), result.first.end());
  const awg::ElfReader elf(bytes, "compiled");
  ASSERT_NE(elf.text(), nullptr);
  ASSERT_FALSE(elf.sections().empty());
  EXPECT_EQ(elf.sections().back().name, ".version_bin");
  EXPECT_EQ(elf.sections().back().data.size(), 16u);
}

}  // namespace
}  // namespace qorvex::test
