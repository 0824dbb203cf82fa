// The MAT layouts of every element type: fields, classes, shapes, and the
// placement of named wave columns.
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_layouts.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"
#include "mat_test_access.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace qorvex {
namespace {

using test::at;
using test::classOf;
using test::dims;
using test::fieldNames;

template <typename T>
qxDataChunk<T> chunkOf(std::vector<T> records, std::uint32_t gridRows = 0, std::uint32_t gridCols = 0) {
  qxDataChunk<T> c;
  c.data = std::move(records);
  c.header->gridrows = gridRows;
  c.header->gridcols = gridCols;
  return c;
}

// Class codes of the fields of struct element 0, comma separated.
std::string fieldClasses(const std::shared_ptr<MATBase>& s) {
  std::string out;
  const auto& st = dynamic_cast<const MATStruct&>(*s);
  for (std::size_t f = 0; f < st.fieldNames().size(); ++f) {
    out += (out.empty() ? "" : ",") + std::to_string(classOf(st.field(0, f)));
  }
  return out;
}

struct LayoutCase {
  std::string name;
  std::function<std::shared_ptr<MATBase>()> convert;
  std::string fields;
  std::string classes;  // of element 0's fields
  std::string dims;     // of the chunk element
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class MatLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MatLayoutTest, FieldsClassesAndDimensions) {
  const auto element = GetParam().convert();
  EXPECT_EQ(fieldNames(element), GetParam().fields);
  EXPECT_EQ(fieldClasses(element), GetParam().classes);
  EXPECT_EQ(dims(element), GetParam().dims);
}

CoreScopeWave scopeWave(std::uint8_t format, std::uint32_t channels, std::uint32_t count, int samples) {
  auto w = CoreScopeWave::defaultConstruct();
  w.sampleformat = format;
  w.enabledchannels = channels;
  w.samplecount = count;
  for (int k = 0; k < samples; ++k) {
    w.dataInt16.push_back(static_cast<std::int16_t>(k));
    w.dataInt32.push_back(k);
    w.dataFloat.push_back(static_cast<float>(k) + 0.5f);
  }
  return w;
}

CoreSweeperWave sweeperWave(const std::vector<std::string>& doubles, const std::vector<std::string>& integers,
                            std::size_t points = 2) {
  auto w = CoreSweeperWave::defaultConstruct();
  double v = 1.0;
  for (const auto& n : doubles) w.doubleColumns()[n] = std::vector<double>(points, v++);
  std::int64_t i = 10;
  for (const auto& n : integers) w.integerColumns()[n] = std::vector<std::int64_t>(points, i++);
  return w;
}


INSTANTIATE_TEST_SUITE_P(
    Types, MatLayoutTest,
    ::testing::Values(
        LayoutCase{"Demodulator", [] { return chunkToMat(chunkOf<CoreDemodSample>({CoreDemodSample::makeDefault()}), true); },
                   "header,timestamp,x,y,frequency,phase,bits,auxin0,auxin1,time", "2,15,6,6,6,6,13,6,6,2", "1x1"},
        LayoutCase{"AuxIn", [] { return chunkToMat(chunkOf<CoreAuxInSample>({CoreAuxInSample::makeDefault()}), true); },
                   "header,timestamp,ch0,ch1,time", "2,15,6,6,2", "1x1"},
        LayoutCase{"Dio", [] { return chunkToMat(chunkOf<CoreDioSample>({{1, 2}}), true); },
                   "header,timestamp,bits,time", "2,15,13,2", "1x1"},
        LayoutCase{"Impedance", [] { return chunkToMat(chunkOf<CoreImpedanceSample>({CoreImpedanceSample::makeDefault()}), true); },
                   "header,timestamp,z,frequency,phase,flags,param0,param1,drive,bias,time", "2,15,6,6,6,13,6,6,6,6,2",
                   "1x1"},
        LayoutCase{"Counter", [] { return chunkToMat(chunkOf<CoreCounterSample>({{1, -1, 2}}), true); },
                   "header,timestamp,counter,trigger", "2,15,12,13", "1x1"},
        LayoutCase{"Trigger", [] { return chunkToMat(chunkOf<CoreTriggerSample>({CoreTriggerSample::makeDefault()}), true); },
                   "header,timestamp,sampletick,trigger,missedtrigger,awgtrigger,dio,sequenceindex",
                   "2,15,15,13,13,13,13,13", "1x1"},
        LayoutCase{"TypedScope", [] { return chunkToMat(chunkOf<CoreScopeWave>({scopeWave(0, 1, 4, 4), scopeWave(0, 1, 4, 4)}), true); },
                   "header,wave,timestamp,triggertimestamp,dt,channelenable,channelinput,triggerenable,triggerinput,"
                   "channelbwlimit,channelmath,channelscaling,sequencenumber,segmentnumber,blocknumber,totalsamples,"
                   "datatransfermode,blockmarker,flags,sampleformat",
                   "2,10,15,15,6,9,9,9,9,9,9,7,13,13,13,15,9,9,9,9", "1x2"},
        LayoutCase{"PlainScope", [] { return chunkToMat(chunkOf<CoreScopeWave>({scopeWave(2, 1, 4, 4)}), false); },
                   "dt,scopechannel,triggerchannel,bwlimit,wave", "6,9,9,9,10", "1x1"},
        LayoutCase{"Pwa", [] {
                     CorePwaWave w;
                     w.bins = {{0.1, 1.0, 2.0, 3}, {0.2, 1.5, 2.5, 4}, {0.3, -1.0, -2.0, 5}};
                     return chunkToMat(chunkOf<CorePwaWave>({w}), true);
                   },
                   "timestamp,samplecount,inputselect,oscelect,harmonic,frequency,type,mode,overflow,commensurable,"
                   "binphase,x,y,countbin",
                   "15,15,13,13,13,6,9,9,9,9,6,6,6,13", "1x1"},
        LayoutCase{"AdvisorColumnsInNameOrder", [] {
                     CoreAdvisorWave w(0, 0, {1.0}, {2.0}, {3.0});
                     w.doubleColumns()["Z"] = {4.0};
                     return chunkToMat(chunkOf<CoreAdvisorWave>({w}), true);
                   },
                   "timestamp,samplecount,flags,sampleformat,Z,grid,x,y", "15,15,9,9,6,6,6,6", "1x1"},
        LayoutCase{"Spectrum", [] {
                     CoreSpectrumWave w(1, 2);
                     w.doubleColumns()["power"] = {1.0, 2.0};
                     w.integerColumns()["count"] = {1, 2};
                     return chunkToMat(chunkOf<CoreSpectrumWave>({w}), true);
                   },
                   "timestamp,samplecount,flags,sampleformat,spectrummode,window,bandwidth,rate,center,resolution,"
                   "aliasingreject,nenbw,overlap,filter,grid,power,r,x,y",
                   "15,15,9,9,9,9,6,6,6,6,6,6,6,6,6,6,6,6,6", "1x1"},
        LayoutCase{"SweeperDoubleThenIntegerColumns", [] {
                     return chunkToMat(chunkOf<CoreSweeperWave>({sweeperWave({"r", "frequency"}, {"count"})}), true);
                   },
                   "header,timestamp,samplecount,flags,sampleformat,sweepmode,bandwidthmode,frequency,r,count",
                   "2,15,15,9,9,9,9,6,6,15", "1x1"},
        LayoutCase{"SweeperFlagsColumnTakesTheFlagsField", [] {
                     return chunkToMat(chunkOf<CoreSweeperWave>({sweeperWave({"frequency"}, {"count", "flags"})}), true);
                   },
                   "header,timestamp,samplecount,flags,sampleformat,sweepmode,bandwidthmode,frequency,count",
                   "2,15,15,15,9,9,9,6,15", "1x1"},
        LayoutCase{"Double", [] { return chunkToMat(chunkOf<CoreDouble>({{1, 2.0}}), true); }, "header,timestamp,value",
                   "2,15,6", "1x1"},
        LayoutCase{"Integer", [] { return chunkToMat(chunkOf<CoreInteger>({{1, -1}}), true); }, "header,timestamp,value",
                   "2,15,14", "1x1"},
        LayoutCase{"Complex", [] { return chunkToMat(chunkOf<CoreComplex>({{1, 1.5, -2.0}}), true); },
                   "header,timestamp,value", "2,15,6", "1x1"},
        LayoutCase{"String", [] { return chunkToMat(chunkOf<CoreString>({{1, "ab"}, {2, ""}}), true); }, "timestamp,value",
                   "1,1", "1x1"},
        LayoutCase{"TreeChange", [] { return chunkToMat(chunkOf<CoreTreeChange>({{1, 2, "name"}}), true); }, "action,name",
                   "13,4", "1x1"},
        LayoutCase{"AsyncReply", [] { return chunkToMat(chunkOf<CoreAsyncReply>({{1, 2, 0xFFFF, 4, 5}}), true); },
                   "timestamp,sampletimestamp,command,resultcode,tag", "15,15,13,13,13", "1x1"},
        LayoutCase{"VectorData", [] {
                     CoreVectorData v;
                     v.elementType = 1;
                     v.setData(std::make_shared<ByteBuffer>(ByteBuffer{0xFF, 0xFF}));
                     return chunkToMat(chunkOf<CoreVectorData>({v}), true);
                   },
                   "timestamp,flags,value", "15,9,11", "1x1"}),
    test::CaseName());

struct GridCase {
  std::string name;
  std::size_t samples;
  std::uint32_t rows;
  std::uint32_t cols;
  std::string dims;
  std::vector<std::uint64_t> order;  // timestamps in stored (column-major) order
};
void PrintTo(const GridCase& c, std::ostream* os) { test::printFields(c, os); }

class MatGridShapeTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(MatGridShapeTest, ColumnsFollowTheGridWhenItHoldsEverySample) {
  std::vector<CoreDemodSample> samples;
  for (std::size_t i = 0; i < GetParam().samples; ++i) {
    auto s = CoreDemodSample::makeDefault();
    s.timestamp = i;
    samples.push_back(s);
  }
  const auto s = chunkToMat(chunkOf(samples, GetParam().rows, GetParam().cols), true);
  EXPECT_EQ(dims(at(s, "timestamp")), GetParam().dims);
  EXPECT_EQ(dims(at(s, "x")), GetParam().dims);
  EXPECT_EQ(test::valuesOf<std::uint64_t>(at(s, "timestamp")), GetParam().order);

  std::vector<CoreTriggerSample> triggers(GetParam().samples, CoreTriggerSample::makeDefault());
  const auto t = chunkToMat(chunkOf(triggers, GetParam().rows, GetParam().cols), true);
  EXPECT_EQ(dims(at(t, "timestamp")), "1x" + std::to_string(GetParam().samples));
}

INSTANTIATE_TEST_SUITE_P(
    Grids, MatGridShapeTest,
    ::testing::Values(GridCase{"TwoByThree", 6, 2, 3, "2x3", {0, 3, 1, 4, 2, 5}},
                      GridCase{"ProductNotTheCount", 6, 2, 4, "1x6", {0, 1, 2, 3, 4, 5}},
                      GridCase{"NoGrid", 6, 0, 0, "1x6", {0, 1, 2, 3, 4, 5}},
                      GridCase{"EmptyWithZeroRows", 0, 0, 4, "0x4", {}},
                      GridCase{"EmptyWithoutGrid", 0, 0, 0, "0x0", {}}),
    test::CaseName());

struct ScopeCase {
  std::string name;
  std::uint8_t format;
  std::uint8_t flags;
  std::uint32_t channels;
  std::uint32_t count;
  std::uint64_t total;
  int samples;
  std::uint32_t classCode;
  std::string dims;
  bool warns;
};
void PrintTo(const ScopeCase& c, std::ostream* os) { test::printFields(c, os); }

class MatScopeWaveTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(MatScopeWaveTest, WaveShapeAndClass) {
  test::LogCapture log(4);
  const auto& c = GetParam();
  auto w = scopeWave(c.format, c.channels, c.count, c.samples);
  w.flags = c.flags;
  w.totalsamples = c.total;
  const auto wave = at(chunkToMat(chunkOf<CoreScopeWave>({w}), true), "wave");
  EXPECT_EQ(classOf(wave), c.classCode);
  EXPECT_EQ(dims(wave), c.dims);
  EXPECT_EQ(log.contains("saved as 1 x"), c.warns) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, MatScopeWaveTest,
    ::testing::Values(ScopeCase{"BlocksPerChannel", 0, 0, 2, 4, 0, 8, mxINT16_CLASS, "4x2", false},
                      ScopeCase{"Interleaved", 4, 0, 2, 4, 0, 8, mxINT16_CLASS, "2x4", false},
                      ScopeCase{"TotalSamplesWithFlagBit3", 0, 8, 2, 1, 4, 8, mxINT16_CLASS, "4x2", false},
                      ScopeCase{"Int32", 1, 0, 1, 8, 0, 8, mxINT32_CLASS, "8x1", false},
                      ScopeCase{"FloatWidened", 2, 0, 1, 8, 0, 8, mxDOUBLE_CLASS, "8x1", false},
                      ScopeCase{"VectorNotNTimesC", 0, 0, 2, 4, 0, 7, mxINT16_CLASS, "1x7", true}),
    test::CaseName());

TEST(MatScopeWaveTest, InterleavedColumnsHoldOneInstant) {
  const auto wave = at(chunkToMat(chunkOf<CoreScopeWave>({scopeWave(4, 2, 4, 8)}), true), "wave");
  EXPECT_EQ(test::valuesOf<std::int16_t>(wave), (std::vector<std::int16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  const auto floats = at(chunkToMat(chunkOf<CoreScopeWave>({scopeWave(2, 1, 2, 2)}), true), "wave");
  EXPECT_EQ(test::valuesOf<double>(floats), (std::vector<double>{0.5, 1.5}));
}

TEST(MatScopeWaveTest, SampleFormat3IsRefused) {
  for (const std::uint8_t format : {3, 7}) {
    EXPECT_EQ(test::messageOf<QXException>([&] { chunkToMat(chunkOf<CoreScopeWave>({scopeWave(format, 1, 1, 1)}), true); }),
              "Not supported scope sample format " + std::to_string(format));
  }
}

TEST(MatScopeWaveTest, EmptyScopeAndPwaChunksAreStructsOfNoElement) {
  EXPECT_EQ(dims(chunkToMat(chunkOf<CoreScopeWave>({}), true)), "1x0");
  EXPECT_EQ(dims(chunkToMat(chunkOf<CorePwaWave>({}), true)), "1x0");
  EXPECT_TRUE(test::isEmptyMatrix(chunkToMat(chunkOf<CoreAdvisorWave>({}), true)));
  EXPECT_TRUE(test::isEmptyMatrix(chunkToMat(chunkOf<CoreSweeperWave>({}), true)));
}

// Waves of one chunk with different columns: every column under its own name.
TEST(MatNamedColumnTest, ColumnsArePlacedByNameAcrossWaves) {
  const auto s = chunkToMat(chunkOf<CoreSweeperWave>({sweeperWave({"frequency", "r"}, {"count"}),
                                                      sweeperWave({"frequency"}, {"count"}, 3),
                                                      sweeperWave({"frequency", "phase", "r"}, {"count", "next"})}),
                            true);
  EXPECT_EQ(fieldNames(s),
            "header,timestamp,samplecount,flags,sampleformat,sweepmode,bandwidthmode,frequency,phase,r,count,next");
  EXPECT_EQ(dims(s), "1x3");
  EXPECT_TRUE(test::isEmptyMatrix(test::field(s, 1, "r")));
  EXPECT_EQ(test::valuesOf<std::uint64_t>(test::field(s, 1, "count")), (std::vector<std::uint64_t>{10, 10, 10}));
  EXPECT_TRUE(test::isEmptyMatrix(test::field(s, 0, "phase")));
  EXPECT_EQ(test::valuesOf<double>(test::field(s, 2, "r")), (std::vector<double>{3.0, 3.0}));
  EXPECT_EQ(test::valuesOf<std::uint64_t>(test::field(s, 2, "next")), (std::vector<std::uint64_t>{11, 11}));
}

TEST(MatNamedColumnTest, IntegerColumnsKeepTheirLengthAndBits) {
  auto w = sweeperWave({"frequency"}, {});
  w.integerColumns()["count"] = {-1, 5, 6};
  const auto count = test::field(chunkToMat(chunkOf<CoreSweeperWave>({w}), true), 0, "count");
  EXPECT_EQ(dims(count), "1x3");
  EXPECT_EQ(test::valuesOf<std::uint64_t>(count), (std::vector<std::uint64_t>{0xFFFFFFFFFFFFFFFFULL, 5, 6}));
}

TEST(MatValueLayoutTest, SignedComplexAndTextValues) {
  EXPECT_EQ(test::valuesOf<std::int64_t>(at(chunkToMat(chunkOf<CoreInteger>({{1, -1}}), true), "value")),
            std::vector<std::int64_t>{-1});
  EXPECT_EQ(test::valuesOf<std::int32_t>(at(chunkToMat(chunkOf<CoreCounterSample>({{1, -5, 0}}), true), "counter")),
            std::vector<std::int32_t>{-5});
  const auto z = at(chunkToMat(chunkOf<CoreImpedanceSample>({{1, 1.5, -2.0, 0, 0, 0, 0, 0, 0, 0, 0}}), true), "z");
  EXPECT_EQ(test::valuesOf<double>(z), std::vector<double>{1.5});
  EXPECT_EQ(test::imagOf<double>(z), std::vector<double>{-2.0});
  EXPECT_FALSE(test::matrix(at(chunkToMat(chunkOf<CoreImpedanceSample>({}), true), "z")).flags().complex());
  const auto strings = chunkToMat(chunkOf<CoreString>({{1, "ab"}, {2, ""}}), true);
  EXPECT_EQ(test::valuesOf<std::uint8_t>(at(strings, "value{1}")), (std::vector<std::uint8_t>{97, 98}));
  EXPECT_EQ(dims(at(strings, "value{2}")), "1x0");
  EXPECT_EQ(test::valuesOf<std::uint32_t>(at(chunkToMat(chunkOf<CoreAsyncReply>({{1, 2, 0xFFFF, 4, 5}}), true), "command")),
            std::vector<std::uint32_t>{65535});
  const auto bytes = chunkToMat(chunkOf<std::string>({std::string("a\0b", 3), ""}), true);
  EXPECT_EQ(dims(bytes), "1x2");
  EXPECT_EQ(dims(at(bytes, "{1}")), "1x3");
}

struct VectorCase {
  std::string name;
  std::int64_t type;
  std::size_t bytes;
  std::uint32_t classCode;
  std::string dims;
  bool complex;
};
void PrintTo(const VectorCase& c, std::ostream* os) { test::printFields(c, os); }

class MatVectorValueTest : public ::testing::TestWithParam<VectorCase> {};

TEST_P(MatVectorValueTest, ElementTypeGivesClassAndLength) {
  std::vector<std::uint8_t> bytes(GetParam().bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x61 + i);
  const auto value = vectorValueToMat(GetParam().type, bytes);
  EXPECT_EQ(classOf(value), GetParam().classCode);
  EXPECT_EQ(dims(value), GetParam().dims);
  EXPECT_EQ(test::matrix(value).flags().complex(), GetParam().complex);
}

// A text vector is bytes, not a C string: a zero byte inside stays, and so
// does what follows it.
TEST(MatVectorTextTest, KeepsItsZeroByte) {
  const std::vector<std::uint8_t> bytes{'a', 0, 'b'};
  const auto value = vectorValueToMat(6, bytes);
  EXPECT_EQ(dims(value), "1x3");
  EXPECT_EQ(test::textOf(value), std::string("a\0b", 3));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, MatVectorValueTest,
    ::testing::Values(VectorCase{"Uint8", 0, 3, mxUINT8_CLASS, "1x3", false},
                      VectorCase{"Uint16ThirdByteDropped", 1, 3, mxUINT16_CLASS, "1x1", false},
                      VectorCase{"Uint16OneByteIsEmpty", 1, 1, mxUINT8_CLASS, "0x0", false},
                      VectorCase{"Uint32", 2, 8, mxUINT32_CLASS, "1x2", false},
                      VectorCase{"Uint64", 3, 8, mxUINT64_CLASS, "1x1", false},
                      VectorCase{"Float", 4, 4, mxSINGLE_CLASS, "1x1", false},
                      VectorCase{"Double", 5, 16, mxDOUBLE_CLASS, "1x2", false},
                      VectorCase{"Text", 6, 3, mxCHAR_CLASS, "1x3", false},
                      VectorCase{"EmptyText", 6, 0, mxCHAR_CLASS, "1x0", false},
                      VectorCase{"ComplexFloatLastBytesDropped", 7, 12, mxSINGLE_CLASS, "1x1", true},
                      VectorCase{"ComplexDouble", 8, 32, mxDOUBLE_CLASS, "1x2", true},
                      VectorCase{"UnknownType", 9, 8, mxUINT8_CLASS, "0x0", false},
                      VectorCase{"NegativeType", -1, 8, mxUINT8_CLASS, "0x0", false}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
