// One chunk of a module result node as a QXModuleEvent: sizing and reuse of
// the block, the records of each kind, and refusals that leave the
// caller's event as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "api/c/module_event_conversion.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::capi {
namespace {

static_assert(sizeof(QXEvent) == 4194576);
static_assert(offsetof(QXEvent, path) == 8 && offsetof(QXEvent, value) == 264 && offsetof(QXEvent, data) == 272);
static_assert(sizeof(QXDemodSample) == 64 && sizeof(QXAuxInSample) == 24 && sizeof(QXDIOSample) == 16);
static_assert(sizeof(QXCompileResult) == 24 && offsetof(QXCompileResult, messages) == 16);
static_assert(offsetof(QXTreeChangeTS, name) == 12 && offsetof(QXByteArrayTS, bytes) == 12);

template <typename T>
CoreNodeTree::value_type nodeWith(const std::string& path, std::vector<T> elements, bool timestamped = false,
                                  std::size_t chunks = 1) {
  auto node = std::make_shared<qxData<T>>(timestamped);
  for (std::size_t c = 0; c < chunks; ++c) {
    auto chunk = std::make_shared<qxDataChunk<T>>();
    chunk->data = elements;
    chunk->header->name = "chunk" + std::to_string(c);
    chunk->header->triggernumber = 100 + c;
    node->chunks.push_back(chunk);
  }
  return {path, node};
}

class ModuleEventConversion : public ::testing::Test {
protected:
  ModuleEventSet events;
  QXModuleEvent* event = nullptr;
};

TEST_F(ModuleEventConversion, DemodulatorChunkFillsOneBlock) {
  std::vector<CoreDemodSample> samples(10);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i].timestamp = 1000 + i;
    samples[i].x = 0.5 * i;
  }
  const auto entry = nodeWith("/dev1/demods/0/sample", samples, true, 2);
  convertModuleChunk(entry, 1, &event, events);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->allocatedSize, 2048u);  // 640 + 472 rounded up to a power of two
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_DEMOD_SAMPLE);
  EXPECT_EQ(event->count, 10u);
  EXPECT_EQ(reinterpret_cast<char*>(event->header), reinterpret_cast<char*>(event) + 288);
  EXPECT_EQ(reinterpret_cast<char*>(event->value.untyped), reinterpret_cast<char*>(event) + 472);
  EXPECT_STREQ(event->path, "/dev1/demods/0/sample");
  EXPECT_STREQ(event->header->name, "chunk1");
  EXPECT_EQ(event->header->triggerNumber, 101u);
  EXPECT_EQ(event->value.demodSample[9].timeStamp, 1009u);
  EXPECT_EQ(event->value.demodSample[4].x, 2.0);
}

TEST_F(ModuleEventConversion, TypedAndPlainDoubles) {
  convertModuleChunk(nodeWith<CoreDouble>("/d", {{7, 1.5}}, false), 0, &event, events);
  EXPECT_EQ(event->allocatedSize, 1024u);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_DOUBLE);
  EXPECT_EQ(event->value.doubleData[0], 1.5);
  convertModuleChunk(nodeWith<CoreDouble>("/d", {{7, 1.5}}, true), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_DOUBLE_TS);
  EXPECT_EQ(event->value.doubleDataTS[0].timeStamp, 7u);
  EXPECT_EQ(event->value.doubleDataTS[0].value, 1.5);
}

TEST_F(ModuleEventConversion, ReusesABlockThatIsLargeEnough) {
  convertModuleChunk(nodeWith("/s", std::vector<CoreDemodSample>(10)), 0, &event, events);
  QXModuleEvent* first = event;
  convertModuleChunk(nodeWith("/s", std::vector<CoreDemodSample>(16)), 0, &event, events);  // 1496 bytes
  EXPECT_EQ(event, first);
  EXPECT_EQ(event->allocatedSize, 2048u);
  EXPECT_EQ(event->count, 16u);
}

TEST_F(ModuleEventConversion, ReplacesASmallBlockAndForgetsTheOldOne) {
  convertModuleChunk(nodeWith<CoreDouble>("/d", {{1, 1.0}}), 0, &event, events);
  QXModuleEvent* old = event;
  ASSERT_EQ(event->allocatedSize, 1024u);
  convertModuleChunk(nodeWith("/s", std::vector<CoreDemodSample>(55)), 0, &event, events);  // 3992 bytes
  EXPECT_EQ(event->allocatedSize, 4096u);
  EXPECT_FALSE(events.contains(old));
  try {
    releaseModuleEvent(events, old);
    FAIL() << "released an untracked block";
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "Attempt to free untracked memory.");
  }
  releaseModuleEvent(events, event);
  event = nullptr;
  EXPECT_EQ(events.size(), 0u);
}

TEST_F(ModuleEventConversion, RefusesABlockItDidNotHandOut) {
  alignas(8) unsigned char foreign[2048] = {};
  event = reinterpret_cast<QXModuleEvent*>(foreign);
  EXPECT_THROW(convertModuleChunk(nodeWith<CoreDouble>("/d", {{1, 1.0}}), 0, &event, events), std::bad_alloc);
  EXPECT_EQ(event, reinterpret_cast<QXModuleEvent*>(foreign));
  event = nullptr;
}

TEST_F(ModuleEventConversion, ChunkIndexBeyondTheNodeIsRefused) {
  const auto entry = nodeWith<CoreDouble>("/d", {{1, 1.0}}, false, 2);
  try {
    convertModuleChunk(entry, 2, &event, events);
    FAIL() << "converted a chunk that does not exist";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), QX_ERROR_INVALID_ARGUMENT);
  }
  EXPECT_EQ(event, nullptr);
  EXPECT_THROW(convertModuleChunk(entry, ~0ull, &event, events), QXException);
  EXPECT_EQ(events.size(), 0u);
}

TEST_F(ModuleEventConversion, NodeWithoutChunksIsACommandFailure) {
  CoreNodeTree::value_type entry{"/d", std::make_shared<qxData<CoreDouble>>(false)};
  EXPECT_THROW(convertModuleChunk(entry, 0, &event, events), ApiCommandException);
  EXPECT_EQ(event, nullptr);
}

TEST_F(ModuleEventConversion, VectorResultsAreNeverHandedOutUnconverted) {
  convertModuleChunk(nodeWith<CoreDouble>("/d", {{1, 1.0}}), 0, &event, events);
  QXModuleEvent* before = event;
  const auto entry = nodeWith("/v", std::vector<CoreVectorData>(1));
  try {
    convertModuleChunk(entry, 0, &event, events);
    FAIL() << "vector results reported as converted";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), QX_ERROR_NOT_SUPPORTED);
    EXPECT_NE(e.message().find("/v"), std::string::npos);
  }
  EXPECT_EQ(event, before);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_DOUBLE);
}

TEST_F(ModuleEventConversion, NodeWithoutDataCarriesPathOnly) {
  CoreNodeTree::value_type entry{"/none", std::make_shared<QxNodeNone>()};
  convertModuleChunk(entry, 0, &event, events);
  EXPECT_EQ(event->valueType, 0u);
  EXPECT_EQ(event->count, 0u);
  EXPECT_STREQ(event->path, "/none");
}

TEST_F(ModuleEventConversion, ByteStringsStopAtTheirFirstNul) {
  std::string text("ab\0cd", 5);
  convertModuleChunk(nodeWith<std::string>("/t", {text}), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_BYTE_ARRAY);
  EXPECT_EQ(event->value.byteArray->length, 5u);
  EXPECT_EQ(std::memcmp(event->value.byteArray->bytes, "ab\0\0\0", 5), 0);
  convertModuleChunk(nodeWith<CoreString>("/t", {{9, text}}, true), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_BYTE_ARRAY_TS);
  EXPECT_EQ(event->value.byteArrayTS->timeStamp, 9u);
  EXPECT_EQ(std::memcmp(event->value.byteArrayTS->bytes, text.data(), 5), 0);
  // A string node must hold exactly one element in the chunk.
  EXPECT_THROW(convertModuleChunk(nodeWith<std::string>("/t", {"a", "b"}), 0, &event, events), ApiCommandException);
}

TEST_F(ModuleEventConversion, TreeChangeNamesAreCutAndTerminated) {
  CoreTreeChange change;
  change.timestamp = 5;
  change.action = 2;
  change.name = std::string(40, 'n');
  convertModuleChunk(nodeWith<CoreTreeChange>("/c", {change}, true), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_TREE_CHANGE);
  EXPECT_EQ(std::strlen(event->value.treeChangeTS[0].name), 31u);
  convertModuleChunk(nodeWith<CoreTreeChange>("/c", {change}, false), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_TREE_CHANGE_PLAIN);
  EXPECT_EQ(event->value.treeChange[0].action, 2u);
}

TEST_F(ModuleEventConversion, AsyncReplyKeepsTheLowBitsOfItsCode) {
  auto reply = CoreAsyncReply::makeDefault();
  reply.resultcode = 0x12348010;
  reply.command = 3;
  convertModuleChunk(nodeWith<CoreAsyncReply>("/r", {reply}), 0, &event, events);
  EXPECT_EQ(event->value.asyncReply[0].resultCode, 0x8010);
  EXPECT_EQ(event->value.asyncReply[0].command, 3);
}

TEST_F(ModuleEventConversion, LongPathsFillTheFieldWithoutTerminator) {
  const std::string path(300, 'p');
  convertModuleChunk(nodeWith<CoreDouble>(path, {{1, 1.0}}), 0, &event, events);
  EXPECT_EQ(std::memcmp(event->path, path.data(), 256), 0);
}

}  // namespace
}  // namespace qorvex::capi

namespace qorvex::capi {
namespace {

template <typename V>
V at(const QXModuleEvent* e, std::size_t offset) {
  V v;
  std::memcpy(&v, reinterpret_cast<const char*>(e) + 472 + offset, sizeof(V));
  return v;
}

class WaveConversion : public ModuleEventConversion {};

TEST_F(WaveConversion, SweeperDemodPointsInColumnOrder) {
  CoreSweeperWave wave = CoreSweeperWave::defaultConstruct();
  wave.samplecount = 2;
  wave.sampleformat = 1;
  wave.timestamp = 77;
  wave.doubleColumns()["grid"] = {1e3, 2e3};
  wave.doubleColumns()["x"] = {0.25, 0.5};
  wave.doubleColumns()["auxin1pwr"] = {3.0, 4.0};
  wave.integerColumns()["count"] = {10, 20};
  wave.integerColumns()["nexttimestamp"] = {5, 6};
  convertModuleChunk(nodeWith<CoreSweeperWave>("/sweep", {wave}), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_SWEEPER_WAVE);
  EXPECT_EQ(event->count, 1u);
  EXPECT_EQ(at<std::uint64_t>(event, 0), 77u);
  EXPECT_EQ(at<std::uint64_t>(event, 8), 2u);
  EXPECT_EQ(at<std::uint8_t>(event, 17), 1);
  const std::size_t second = 32 + 232;
  EXPECT_EQ(at<double>(event, second + 0), 2e3);
  EXPECT_EQ(at<std::uint64_t>(event, second + 16), 20u);   // count
  EXPECT_EQ(at<std::uint64_t>(event, second + 56), 6u);    // nexttimestamp
  EXPECT_EQ(at<double>(event, second + 64), 0.5);          // x
  EXPECT_EQ(at<double>(event, second + 224), 4.0);         // auxin1pwr, the last field
}

TEST_F(WaveConversion, SweeperBriskFormatsAreRefused) {
  CoreSweeperWave wave = CoreSweeperWave::defaultConstruct();
  wave.sampleformat = 3;
  try {
    convertModuleChunk(nodeWith<CoreSweeperWave>("/sweep", {wave}), 0, &event, events);
    FAIL() << "Brisk sweeper data converted";
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "Unsupported conversion of Brisk demodulator data.");
  }
  EXPECT_EQ(event, nullptr);
}

TEST_F(WaveConversion, ScopeSamplesAfterTheHeader) {
  CoreScopeWave wave = CoreScopeWave::defaultConstruct();
  wave.channelenable = {1, 0, 1, 0};
  wave.totalsamples = 3;
  wave.sampleformat = 0;
  wave.dt = 1e-6;
  wave.totalsegments = 9;
  wave.dataInt16 = {1, 2, 3, 4, 5, 6};
  convertModuleChunk(nodeWith<CoreScopeWave>("/scope", {wave}), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_SCOPE_WAVE_EX);
  EXPECT_EQ(at<double>(event, 16), 1e-6);
  EXPECT_EQ(at<std::uint32_t>(event, 120), 9u);
  EXPECT_EQ(at<std::int16_t>(event, 376 + 10), 6);
}

TEST_F(WaveConversion, ScopeWithUnknownFormatLeavesAPreparedEvent) {
  CoreScopeWave wave = CoreScopeWave::defaultConstruct();
  wave.sampleformat = 7;
  EXPECT_THROW(convertModuleChunk(nodeWith<CoreScopeWave>("/scope", {wave}), 0, &event, events),
               ApiCommandException);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_SCOPE_WAVE_EX);
  EXPECT_TRUE(events.contains(event));
}

TEST_F(WaveConversion, PwaBinsAndSpectrumHeader) {
  CorePwaWave pwa;
  pwa.frequency = 5.5;
  pwa.bins.resize(2);
  pwa.bins[1].x = 0.75;
  pwa.bins[1].countbin = 12;
  convertModuleChunk(nodeWith<CorePwaWave>("/pwa", {pwa}), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_PWA_WAVE);
  EXPECT_EQ(at<std::uint32_t>(event, 28), 2u);
  EXPECT_EQ(at<double>(event, 32), 5.5);
  EXPECT_EQ(at<double>(event, 48 + 32 + 8), 0.75);
  EXPECT_EQ(at<std::uint32_t>(event, 48 + 32 + 24), 12u);

  CoreSpectrumWave spectrum(1, 1);
  spectrum.center = 1e6;
  spectrum.overlap = 0.5;
  spectrum.doubleColumns()["r"] = {2.5};
  convertModuleChunk(nodeWith<CoreSpectrumWave>("/fft", {spectrum}), 0, &event, events);
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_SPECTRUM_WAVE);
  EXPECT_EQ(at<double>(event, 48), 1e6);
  EXPECT_EQ(at<double>(event, 80), 0.5);
  EXPECT_EQ(at<double>(event, 88 + 32), 2.5);
}

}  // namespace
}  // namespace qorvex::capi
