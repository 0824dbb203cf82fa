#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_test_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>

namespace qorvex::awg {
namespace {

using test::GeneratorFixture;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance = 1e-15) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "sample " << i;
}

TEST(WaveformGeneratorTest, IdenticalCallsShareOneWaveformButIntAndDoubleArgumentsDiffer) {
  GeneratorFixture f;
  const auto first = f.generator.callFunction("gauss", {Value(1024), Value(0.8), Value(512), Value(128)});
  const auto again = f.generator.callFunction("gauss", {Value(1024), Value(0.8), Value(512), Value(128)});
  EXPECT_EQ(first, again);
  EXPECT_EQ(again->counter, 2);
  const auto intAmplitude = f.generator.callFunction("gauss", {Value(1024), Value(1), Value(512), Value(128)});
  const auto doubleAmplitude = f.generator.callFunction("gauss", {Value(1024), Value(1.0), Value(512), Value(128)});
  EXPECT_NE(intAmplitude, doubleAmplitude);
  // Random functions and placeholders are never shared.
  EXPECT_NE(f.generator.callFunction("randomGauss", {Value(8), Value(0), Value(1)}),
            f.generator.callFunction("randomGauss", {Value(8), Value(0), Value(1)}));
  EXPECT_NE(f.generator.callFunction("placeholder", {Value(256)}), f.generator.callFunction("placeholder", {Value(256)}));
  // A waveform changed by an element write is not reused.
  first->detached = true;
  EXPECT_NE(f.generator.callFunction("gauss", {Value(1024), Value(0.8), Value(512), Value(128)}), first);
}

TEST(WaveformGeneratorTest, DeprecatedNamesWarnAndRunUnderTheirOwnName) {
  GeneratorFixture f;
  const auto masked = f.call("mask", {Value(4), Value(2)});
  EXPECT_THAT(f.warnings, ElementsAre("function 'mask' is deprecated, please use 'marker'"));
  EXPECT_EQ(masked.markers, f.call("marker", {Value(4), Value(2)}).markers);
  f.warnings.clear();
  const auto a = f.call("rand", {Value(64), Value(0), Value(1)});
  const auto b = f.call("rand", {Value(64), Value(0), Value(1)});
  EXPECT_EQ(a.samples, b.samples) << "rand starts its own engine afresh on every call";
  EXPECT_EQ(f.warnings.size(), 2u);
  EXPECT_TRUE(f.generator.isWaveformFunction("mask"));
  EXPECT_FALSE(f.generator.isWaveformFunction("playWave"));
}

TEST(WaveformGeneratorTest, EvaluateReturnsOneWaveValueNamingTheWaveform) {
  GeneratorFixture f;
  const auto results = f.generator.evaluate("ones", {Value(3)});
  ASSERT_EQ(results->values.size(), 1u);
  EXPECT_EQ(results->values[0].varType, vtWAVE);
  EXPECT_EQ(results->values[0].reg, -1);
  ASSERT_TRUE(results->waveform);
  EXPECT_EQ(results->values[0].value.toString(), results->waveform->name);
  EXPECT_EQ(f.wavetable->findWaveform(results->waveform->name), results->waveform);
  EXPECT_EQ(errorOf([&] { f.generator.evaluate("nothing", {}); }), "calling unknown function 'nothing'");
}

struct ErrorCase {
  const char* name;
  std::string function;
  std::vector<Value> arguments;
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ArgumentErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ArgumentErrorTest, RefusesWithTheCatalogueText) {
  GeneratorFixture f;
  f.wavetable->newGeneratedWaveform("w", Signal({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}, 1), "vect", {});
  f.wavetable->newGeneratedWaveform("w2", Signal({0.1, 0.2, 0.3, 0.4}, 2), "vect", {Value(2)});
  const auto& c = GetParam();
  EXPECT_EQ(errorOf([&] { f.call(c.function, c.arguments); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrorTest,
    ::testing::Values(
        ErrorCase{"NegativeLength", "zeros", {Value(-1)}, "argument 1 (length) of zeros must be positive"},
        ErrorCase{"TooLongLength", "gauss", {Value(4294967296.0), Value(1), Value(1)},
                  "argument 1 (length) of gauss out of range, positive overflow"},
        ErrorCase{"NaNLength", "ones", {Value(std::nan(""))}, "invalid value for argument 1 (length) of function ones"},
        ErrorCase{"NameAsLength", "gauss", {Value("w"), Value(1), Value(1)}, "argument 1 (length) of gauss must be a const"},
        ErrorCase{"NumberAsWave", "cut", {Value(5), Value(1), Value(2)}, "argument 1 (wave) of cut must be a string"},
        ErrorCase{"UnknownWave", "cut", {Value("nope"), Value(1), Value(2)}, "tried to 'cut' the unknown waveform 'nope'"},
        ErrorCase{"ZeroSigma", "drag", {Value(100), Value(50), Value(0)}, "argument 3 (sigma) of drag is not allowed to be 0"},
        ErrorCase{"GaussCount", "gauss", {Value(1)}, "function 'gauss' expects 3 or 4 arguments, 1 argument(s) given"},
        ErrorCase{"ChirpCount", "chirp", {Value(16), Value(0), Value(0.1), Value(0), Value(0), Value(0)},
                  "function 'chirp' expects 3 to 5 arguments, 6 argument(s) given"},
        ErrorCase{"CosineNegativePeriods", "cosine", {Value(8), Value(1.0), Value(0), Value(-1)},
                  "argument 4 (number of periods) of cosine must be positive"},
        ErrorCase{"LfsrBit", "lfsrGaloisMarker", {Value(9), Value(3), Value("x"), Value(1)},
                  "2 (markerBit) value 3 must be 1 or 2"},
        ErrorCase{"LfsrZeroStart", "lfsrGaloisMarker", {Value(9), Value(2), Value(6), Value(0)},
                  "argument 4 (initial), LFSR initial value, can't be 0"},
        ErrorCase{"RampStart", "ramp", {Value(10), Value(1.5), Value(0)},
                  "argument 2 of ramp is out of the allowed range of -1.0 to 1.0"},
        ErrorCase{"RampEnd", "ramp", {Value(10), Value(0), Value(-1.5)},
                  "argument 3 of ramp is out of the allowed range of -1.0 to 1.0"},
        ErrorCase{"SincZeroBeta", "sinc", {Value(8), Value(0.5), Value(4), Value(0)},
                  "argument 4 (beta) of sinc is not allowed to be 0"},
        ErrorCase{"PlaceholderCount", "placeholder", {}, "function 'placeholder' expects 1 to 3 arguments, 0 argument(s) given"},
        ErrorCase{"CutFrom", "cut", {Value("w"), Value(10), Value(2)}, "argument 2 (from) of cut is greater than the waveform length"},
        ErrorCase{"CutTo", "cut", {Value("w"), Value(2), Value(10)}, "argument 3 (to) of cut is greater than the waveform length"},
        ErrorCase{"AddNumber", "add", {Value("w"), Value(0.5)}, "function 'add' expects just waveforms (string or wave) as arguments"},
        ErrorCase{"AddOne", "add", {Value("w")}, "function 'add' expects at least 2 argument(s), 1 arguments given"},
        ErrorCase{"AddChannels", "add", {Value("w"), Value("w2")},
                  "inconsistent number of channels in waveform add command (waveform w2 has 2, expected 1)"},
        ErrorCase{"MultiplyNumber", "multiply", {Value("w"), Value(2)},
                  "function 'multiply' expects just waveforms (string or wave) as arguments"},
        ErrorCase{"JoinOneWave", "join", {Value("w"), Value(4)}, "join expects at least 2 waveforms"},
        ErrorCase{"JoinNegativeGap", "join", {Value("w"), Value("w"), Value(-1)},
                  "argument 3 (interpolation length) of join must be positive"},
        ErrorCase{"FilterTwoChannels", "filter", {Value("w"), Value("w"), Value("w2")}, "the filter function just supports one channel waveforms"},
        ErrorCase{"ScaleNumber", "scale", {Value(5), Value(2)}, "argument 1 (wave) of scale must be a string"},
        ErrorCase{"ScaleCount", "scale", {Value("w")}, "function 'scale' expects 2 argument(s), 1 argument(s) given"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SampleCase {
  const char* name;
  std::string function;
  std::vector<Value> arguments;
  std::vector<double> samples;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SampleValuesTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleValuesTest, ProducesTheSamples) {
  GeneratorFixture f;
  const auto& c = GetParam();
  expectNear(f.call(c.function, c.arguments).samples, c.samples);
}

const double e05 = std::exp(-0.5);

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleValuesTest,
    ::testing::Values(
        SampleCase{"HannOfFive", "hann", {Value(5)}, {0, 0.5, 1, 0.5, 0}},
        SampleCase{"HammingOfFive", "hamming", {Value(5)}, {0.08000000000000007, 0.54, 1.0, 0.54, 0.08000000000000007}},
        // A window of one sample is its amplitude (numpy agrees: 1.0).
        SampleCase{"HannOfOne", "hann", {Value(1), Value(0.5)}, {0.5}},
        SampleCase{"HammingOfOne", "hamming", {Value(1)}, {1.0}},
        SampleCase{"BlackmanOfOne", "blackman", {Value(1), Value(0.16)}, {1.0}},
        SampleCase{"CosineOnePeriod", "cosine", {Value(4), Value(0), Value(1)}, {1, 0, -1, 0}},
        SampleCase{"SineWithPhaseNoPeriods", "sine", {Value(4), Value(M_PI / 2), Value(0)}, {1, 1, 1, 1}},
        SampleCase{"Sawtooth", "sawtooth", {Value(8), Value(0), Value(1)}, {0, 0.25, 0.5, 0.75, -1, -0.75, -0.5, -0.25}},
        SampleCase{"SawtoothNoPeriods", "sawtooth", {Value(4), Value(0), Value(0)}, {0, 0, 0, 0}},
        SampleCase{"Triangle", "triangle", {Value(8), Value(0), Value(1)}, {0, 0.5, 1, 0.5, 0, -0.5, -1, -0.5}},
        SampleCase{"RampOfOneIsTheEndLevel", "ramp", {Value(1), Value(-1), Value(1)}, {1.0}},
        SampleCase{"Ramp", "ramp", {Value(3), Value(-1), Value(1)}, {-1, 0, 1}},
        SampleCase{"Vect", "vect", {Value(0.1), Value(5), Value(-0.3)}, {0.1, 5.0, -0.3}},
        SampleCase{"Rect", "rect", {Value(4), Value(2.0)}, {2, 2, 2, 2}},
        SampleCase{"ZerosTruncates", "zeros", {Value(2.9)}, {0, 0}},
        SampleCase{"RrcPeakUnnormalised", "rrc", {Value(1), Value(0), Value(0.5)}, {0.5 + 2 / M_PI}},
        SampleCase{"RandomGaussWithoutDeviation", "randomGauss", {Value(3), Value(0.25), Value(0)}, {0.25, 0.25, 0.25}},
        SampleCase{"DragExtremes", "drag", {Value(3), Value(0.5), Value(1), Value(1)}, {0.5, 0, -0.5}},
        SampleCase{"GaussPeak", "gauss", {Value(3), Value(1), Value(1)}, {e05, 1.0, e05}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveformGeneratorTest, WarningsLeaveTheResultAsComputed) {
  GeneratorFixture f;
  EXPECT_EQ(f.call("gauss", {Value(1), Value(1.5), Value(0), Value(1)}).samples, std::vector<double>{1.5});
  f.call("gauss", {Value(100), Value(150), Value(10)});
  f.call("gauss", {Value(100), Value(-3), Value(10)});
  f.call("vect", std::vector<Value>(101, Value(0.5)));
  EXPECT_THAT(f.warnings, ElementsAre("gauss has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0",
                                      "argument 2 (position) of gauss is larger than the waveform length",
                                      "argument 2 (position) of gauss is larger than the waveform length",
                                      "using vect with more that 100 arguments is discouraged, use CSV files to define "
                                      "your waveforms instead"));
  f.warnings.clear();
  EXPECT_EQ(f.call("marker", {Value(4), Value(-1)}).markers, std::vector<std::uint8_t>(4, 3));
  EXPECT_THAT(f.warnings, ElementsAre("marker value -1 is larger than the maximum possible value 3, will be capped to 3"));
}

TEST(WaveformGeneratorTest, ChirpPadsToSixteenAndLfsrFollowsTheRegister) {
  GeneratorFixture f;
  const auto chirp = f.call("chirp", {Value(20), Value(0), Value(0.1)});
  ASSERT_EQ(chirp.length, 32u);
  EXPECT_NEAR(chirp.samples[1], 0.015707317311820675, 1e-12);
  EXPECT_EQ(chirp.samples[20], 0.0);
  EXPECT_EQ(f.call("chirp", {Value(0), Value(0), Value(0.1)}).length, 0u);
  const auto lfsr = f.call("lfsrGaloisMarker", {Value(9), Value(1), Value(6), Value(1)});
  EXPECT_THAT(lfsr.markers, ElementsAre(1, 0, 1, 1, 1, 0, 0, 1, 0));
}

TEST(WaveformGeneratorTest, AddJoinAndGrowCombineChannelByChannel) {
  GeneratorFixture f;
  const Value a = f.samples({0.8, 0.8, 0.8});
  const Value b = f.samples({0.8, 0.8});
  const Value c = f.samples({-0.8, -0.8, -0.8});
  expectNear(f.call("add", {a, b, c}).samples, {0.8, 0.8, 0.0});
  EXPECT_THAT(f.warnings, ElementsAre(HasSubstr("add has a higher amplitude")));
  const auto joined = f.call("join", {f.samples({0, 0}), f.samples({1, 1}), Value(4)});
  expectNear(joined.samples, {0, 0, 0.25, 0.5, 0.75, 1, 1, 1});
  f.warnings.clear();
  const auto grown = f.generator.grow({a, Value(std::uint32_t{5})});
  expectNear(grown.samples, {0.8, 0.8, 0.8, 0, 0});
  EXPECT_EQ(f.warnings.size(), 1u);
}

TEST(WaveformGeneratorTest, JoinNextToAnEmptySideInterpolatesFromZero) {
  GeneratorFixture f;
  const Value empty = f.wave("zeros", {Value(0)});
  const Value one = f.samples({1.0});
  expectNear(f.call("join", {empty, one, Value(2)}).samples, {0.5, 1.0, 1.0});
  expectNear(f.call("join", {one, empty, Value(2)}).samples, {1.0, 0.5, 0.0});
  // Placeholders count the interpolation per gap, as data does.
  const Value p = f.wave("placeholder", {Value(10)});
  const Value q = f.wave("placeholder", {Value(20)});
  EXPECT_EQ(f.call("join", {p, q, p, Value(5)}).length, 50u);
  EXPECT_EQ(f.call("join", {f.samples({1, 1}), f.samples({2}), f.samples({3}), Value(2)}).length, 8u);
}

TEST(WaveformGeneratorTest, CutFlipAndCircshiftMoveWholeTimeSteps) {
  GeneratorFixture f;
  const Value w = f.samples({0, 1, 2, 3, 4});
  expectNear(f.call("cut", {w, Value(1), Value(3)}).samples, {1, 2, 3});
  expectNear(f.call("cut", {w, Value(3), Value(1)}).samples, {3, 2, 1});
  EXPECT_EQ(f.call("cut", {w, Value(2), Value(2)}).channels, 0);
  expectNear(f.call("circshift", {w, Value(1)}).samples, {1, 2, 3, 4, 0});
  expectNear(f.call("circshift", {w, Value(6)}).samples, {1, 2, 3, 4, 0});
  expectNear(f.call("circshift", {w, Value(5)}).samples, {0, 1, 2, 3, 4});
  f.wavetable->newGeneratedWaveform("two", Signal({0, 10, 1, 11, 2, 12}, 2), "t", {});
  expectNear(f.call("circshift", {Value("two"), Value(1)}).samples, {1, 11, 2, 12, 0, 10});
  expectNear(f.call("flip", {Value("two")}).samples, {2, 12, 1, 11, 0, 10});
  // Nothing to rotate: an empty result, not a division by zero.
  EXPECT_TRUE(f.call("circshift", {f.wave("zeros", {Value(0)}), Value(3)}).samples.empty());
  // A large shift of a wide waveform is reduced in 64 bits first.
  f.wavetable->newGeneratedWaveform("wide", Signal(std::vector<double>(3 * 7, 0.0), 3), "t", {});
  EXPECT_EQ(f.call("circshift", {Value("wide"), Value(4294967295u)}).length, 7u);
}

TEST(WaveformGeneratorTest, InterleaveMultiplyAndScale) {
  GeneratorFixture f;
  const Value a = f.samples({0.1, 0.2});
  const Value b = f.samples({0.3, 0.4});
  const auto mixed = f.call("interleave", {a, b});
  expectNear(mixed.samples, {0.1, 0.3, 0.2, 0.4});
  EXPECT_EQ(mixed.channels, 1);
  EXPECT_EQ(mixed.length, 4u);
  const auto merged = f.generator.interleaveChannels({a, b, Value(std::uint32_t{4})});
  EXPECT_EQ(merged.channels, 2);
  EXPECT_EQ(merged.length, 4u);
  const Value m3 = f.wave("marker", {Value(2), Value(3)});
  const auto product = f.call("multiply", {m3, m3});
  EXPECT_THAT(product.markers, ElementsAre(9, 9));
  EXPECT_EQ(product.markerBits[0] & 8, 8);
  expectNear(f.call("scale", {a, Value(0.5)}).samples, {0.05, 0.1});
  const auto placeholders = f.call("interleave", {f.wave("placeholder", {Value(100)}), f.wave("placeholder", {Value(100)})});
  EXPECT_TRUE(placeholders.isPlaceholder);
  EXPECT_EQ(placeholders.length, 200u);
}

TEST(WaveformGeneratorTest, FilterIsTheDirectFormDifferenceEquation) {
  GeneratorFixture f;
  const Value impulse = f.samples({1, 0, 0, 0});
  expectNear(f.call("filter", {f.samples({1}), f.samples({1, -0.5}), impulse}).samples, {1, 0.5, 0.25, 0.125});
  EXPECT_EQ(errorOf([&] { f.call("filter", {f.samples({1}), f.samples({0, 1}), impulse}); }),
            "first element of wave a can't be zero");
}

TEST(WaveformGeneratorTest, RandomSamplesRepeatPerCompileAndTheEngineIsTheStandardOne) {
  resetCompileCounters();
  std::mt19937_64& engine = sequencerRandomEngine();
  std::uint64_t draw = 0;
  for (int i = 0; i < 10000; ++i) draw = engine();
  EXPECT_EQ(draw, 9981545732273789042ull);
  GeneratorFixture f;
  resetCompileCounters();
  const auto first = f.call("randomUniform", {Value(64)});
  const auto second = f.call("randomUniform", {Value(64)});
  EXPECT_NE(first.samples, second.samples);
  resetCompileCounters();
  EXPECT_EQ(f.call("randomUniform", {Value(64)}).samples, first.samples);
  for (double v : first.samples) EXPECT_TRUE(v >= -1.0 && v <= 1.0);
}

class CancelAfter : public CancelCallback {
public:
  explicit CancelAfter(int calls) : calls_(calls) {}
  bool isCancelled() override { return calls_-- <= 0; }

private:
  int calls_;
};

TEST(WaveformGeneratorTest, RandomGenerationStopsWhenTheCompileIsCancelled) {
  GeneratorFixture f;
  auto now = std::make_shared<CancelAfter>(0);
  f.generator.setCancelCallback(now);
  EXPECT_EQ(f.call("randomGauss", {Value(200000), Value(0), Value(1)}).length, 0u);
  auto later = std::make_shared<CancelAfter>(1);
  f.generator.setCancelCallback(later);
  EXPECT_EQ(f.call("randomUniform", {Value(200000)}).length, 65536u);
}

TEST(WaveformGeneratorTest, HugeWaveformsFailBeforeAnythingIsReserved) {
  GeneratorFixture f;
  // zeros(4e9) would ask for 36 GB: refused at once, naming function and length.
  EXPECT_THAT(errorOf([&] { f.call("zeros", {Value(4e9)}); }), HasSubstr("4000000000 samples"));
  EXPECT_THAT(errorOf([&] { f.call("zeros", {Value(4e9)}); }), HasSubstr("'zeros'"));
  setMaxWaveformBytes(1024);
  EXPECT_NO_THROW(f.call("ones", {Value(512)}));
  EXPECT_THAT(errorOf([&] { f.call("ones", {Value(513)}); }), HasSubstr("'ones'"));
  const Value w = f.wave("ones", {Value(300)});
  EXPECT_THAT(errorOf([&] { f.call("join", {w, w}); }), HasSubstr("'join'"));
  // A waveform joined with itself 30 times: the sum of the lengths is refused first.
  EXPECT_THAT(errorOf([&] { f.call("join", std::vector<Value>(30, w)); }), HasSubstr("9000 samples"));
  EXPECT_THAT(errorOf([&] { f.call("placeholder", {Value(100000)}); }), HasSubstr("'placeholder'"));
  setMaxWaveformBytes(0);
  EXPECT_TRUE(f.wavetable->findGeneratedWaveform("join", {w, w}) == nullptr) << "nothing registered on failure";
}

// The compile's sample memory: 9 host bytes a value (double and marker),
// summed over every waveform the wavetable holds, intermediates included.
TEST(WaveformGeneratorTest, AllWaveformsOfACompileShareOneSampleMemory) {
  GeneratorFixture f;
  setMaxHeldSampleBytes(9000);
  const Value w = f.wave("ones", {Value(600)});
  EXPECT_EQ(f.wavetable->heldSampleBytes(), 5400u);
  EXPECT_THAT(errorOf([&] { f.call("zeros", {Value(401)}); }),
              AllOf(HasSubstr("401 samples x 1 channels in 'zeros' needs 3609 bytes"),
                    HasSubstr("the 5400 bytes that earlier waveforms hold"), HasSubstr("limit of 9000 bytes")));
  // Up to the limit exactly; a placeholder counts at its full length, as it
  // gets its zeros when it is read.
  EXPECT_NO_THROW(f.call("placeholder", {Value(400)}));
  EXPECT_EQ(f.wavetable->heldSampleBytes(), 9000u);
  // A function that checks nothing first (its result is no longer than an
  // input) is refused once it has run, and nothing is registered.
  const auto before = f.wavetable->waveforms().size();
  EXPECT_THAT(errorOf([&] { f.call("cut", {w, Value(0), Value(9)}); }), HasSubstr("10 samples x 1 channels in 'cut'"));
  EXPECT_EQ(f.wavetable->waveforms().size(), before);
  // A reused result holds nothing more.
  EXPECT_NO_THROW(f.call("ones", {Value(600)}));
  setMaxHeldSampleBytes(0);
  EXPECT_EQ(maxHeldSampleBytes(), defaultMaxHeldSampleBytes());
  EXPECT_GE(defaultMaxHeldSampleBytes(), minimumHeldSampleBytes);
}

}  // namespace
}  // namespace qorvex::awg
