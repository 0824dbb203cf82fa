#include "io/protocol/session/binmsg/client/api_deserialization.hpp"

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace qorvex {
namespace {

using binmsg::Bytes;
namespace vr = vector_record;

std::unique_ptr<QXEvent> eventOf(std::uint32_t valueType) {
  auto e = std::make_unique<QXEvent>();
  e->valueType = valueType;
  return e;
}

Bytes vectorBody(std::uint64_t ts, std::uint16_t payload, std::vector<std::uint32_t> words, const Bytes& data) {
  Bytes b;
  binmsg::appendU64(b, ts);
  binmsg::appendU16(b, payload);
  for (auto w : words) binmsg::appendU32(b, w);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(SetEventData, CopiesValueBytesUnchanged) {
  auto e = eventOf(1);
  Bytes values;
  for (double v : {1.0, 2.0, 3.0}) binmsg::appendF64(values, v);
  setEventData(values.data(), values.data() + values.size(), *e);
  EXPECT_EQ(e->value.untyped, e->data);
  EXPECT_EQ(e->value.doubleData[2], 3.0);
}

TEST(SetEventData, FourMebibytesFitAndOneByteMoreDoesNot) {
  auto e = eventOf(7);
  Bytes big(QX_EVENT_VALUE_AREA_SIZE + 1, 0xAB);
  EXPECT_NO_THROW(setEventData(big.data(), big.data() + QX_EVENT_VALUE_AREA_SIZE, *e));
  EXPECT_THROW(setEventData(big.data(), big.data() + big.size(), *e), ApiLengthException);
}

TEST(SetEventVectorData, ErrorFramesGiveFlagTwo) {
  auto e = eventOf(67);
  Bytes zero = vectorBody(55, 0, {}, {});
  setEventData(zero.data(), zero.data() + zero.size(), *e);
  EXPECT_EQ(readLittleEndian<std::uint64_t>(e->data + vr::kTimestamp), 55u);
  EXPECT_EQ(e->data[vr::kFlags], 2);
  EXPECT_EQ(readLittleEndian<std::uint32_t>(e->data + vr::kBlockElements), 0u);
  Bytes four = vectorBody(1, 4, {}, {3, 0, 0, 0});
  setEventData(four.data(), four.data() + four.size(), *e);
  EXPECT_EQ(e->data[vr::kFlags], 2);
  Bytes shortFour = vectorBody(1, 4, {}, {3, 0});
  EXPECT_THROW(setEventData(shortFour.data(), shortFour.data() + shortFour.size(), *e), QXException);
}

TEST(SetEventVectorData, LastFrameIsCutToTheVectorLength) {
  auto e = eventOf(67);
  Bytes data(16, 1);
  Bytes body = vectorBody(9, 32 + 16, {3, 2, 2, 40, 0, 8, 0, 77}, data);
  setEventData(body.data(), body.data() + body.size(), *e);
  EXPECT_EQ(readLittleEndian<std::uint64_t>(e->data + vr::kBlockOffset), 8u);
  EXPECT_EQ(readLittleEndian<std::uint32_t>(e->data + vr::kBlockElements), 2u);
  EXPECT_EQ(readLittleEndian<std::uint64_t>(e->data + vr::kTotalElements), 10u);
  EXPECT_EQ(e->data[vr::kFlags], 1);  // last block
  EXPECT_EQ(e->data[vr::kElementType], 2);
  EXPECT_EQ(readLittleEndian<std::uint32_t>(e->data + vr::kExtraHeader), 77u);
}

TEST(SetEventVectorData, OffsetBeyondTheTotalGivesNoElements) {
  auto e = eventOf(67);
  Bytes body = vectorBody(0, 32 + 16, {3, 2, 2, 40, 0, 100, 0, 0}, Bytes(16, 1));
  setEventData(body.data(), body.data() + body.size(), *e);
  EXPECT_EQ(readLittleEndian<std::uint32_t>(e->data + vr::kBlockElements), 0u);
}

TEST(SetEventVectorData, AsciizBlockIsTerminated) {
  auto e = eventOf(67);
  Bytes text{'a', 'b', 0, 'c', 'd'};
  Bytes body = vectorBody(0, 32 + 5, {1, 0, 6, 5, 0, 0, 0, 0}, text);
  setEventData(body.data(), body.data() + body.size(), *e);
  EXPECT_EQ(readLittleEndian<std::uint32_t>(e->data + vr::kBlockElements), 5u);
  EXPECT_EQ(e->data[vr::kData + 4], 'd');
  EXPECT_EQ(e->data[vr::kData + 5], 0);
}

class ShortPayload : public ::testing::TestWithParam<std::uint16_t> {};
TEST_P(ShortPayload, IsCorruptedData) {
  auto e = eventOf(72);
  Bytes body = vectorBody(0, GetParam(), {}, Bytes(64, 0));
  EXPECT_THROW(setEventData(body.data(), body.data() + body.size(), *e), QXException);
}
INSTANTIATE_TEST_SUITE_P(Payloads, ShortPayload, ::testing::Values(1, 3, 5, 31, 200), test::CaseName{"Bytes"});

TEST(SetEventVectorData, UnknownElementTypeIsALengthError) {
  auto e = eventOf(67);
  Bytes body = vectorBody(0, 32 + 4, {1, 0, 42, 4, 0, 0, 0, 0}, Bytes(4, 0));
  EXPECT_THROW(setEventData(body.data(), body.data() + body.size(), *e), ApiLengthException);
}

TEST(SetEventVectorData, AWholeVectorLongerThanAnyIsRefusedNamingItsPath) {
  auto e = eventOf(67);
  std::strcpy(e->path, "/dev1/awgs/0/waveform/waves/0");
  for (const std::uint32_t total : {vr::kMaxVectorBytes - 4, vr::kMaxVectorBytes}) {
    Bytes body = vectorBody(0, 32 + 4, {2, 0, 2, total, 0, 0, 0, 0}, Bytes(4, 0));
    EXPECT_NO_THROW(setEventData(body.data(), body.data() + body.size(), *e)) << total;
  }
  for (const std::uint32_t total : {vr::kMaxVectorBytes + 4, 0xFFFFFFFFu}) {
    Bytes body = vectorBody(0, 32 + 4, {2, 0, 2, total, 0, 0, 0, 0}, Bytes(4, 0));
    try {
      setEventData(body.data(), body.data() + body.size(), *e);
      ADD_FAILURE() << total << " taken";
    } catch (const QXException& error) {
      EXPECT_NE(error.message().find("/dev1/awgs/0/waveform/waves/0"), std::string::npos) << error.message();
    }
  }
}

TEST(DeviceErrors, MapToResultCodes) {
  EXPECT_EQ(deviceErrorToResultCode(3), 0x9003);
  EXPECT_EQ(deviceErrorToResultCode(0xFFFF), 0x9101);
  EXPECT_EQ(deviceErrorToResultCode(0xFFFE), 0x9102);
  EXPECT_EQ(deviceErrorToResultCode(22), 0x800F);
}

TEST(ReadErrorReply, TwoBytesCarryOnlyTheCode) {
  Bytes b{0x03, 0x80};
  SessionRawSequence f;
  f.data = b.data();
  f.length = 2;
  auto r = readErrorReply(f);
  EXPECT_EQ(r.code, 0x8003);
  EXPECT_FALSE(r.text);
  Bytes withEmpty{0x03, 0x80, 0, 0, 0, 0};
  f.data = withEmpty.data();
  f.length = 6;
  EXPECT_FALSE(readErrorReply(f).text);
  Bytes broken{0x03, 0x80, 5};
  f.data = broken.data();
  f.length = 3;
  EXPECT_THROW(readErrorReply(f), QXException);
}

// Arbitrary bodies of every value type: what the event holds afterwards
// comes from the body and nowhere else. Plain values are the body's bytes;
// a vector block holds no more elements than the body brought.
TEST(SetEventDataFuzz, EventsHoldOnlyWhatTheBodyBrought) {
  std::mt19937 rng(4242);
  auto e = std::make_unique<QXEvent>();
  const std::uint32_t types[] = {1, 2, 3, 7, 32, 38, 67, 69, 70, 71, 72};
  int decoded = 0;
  for (int round = 0; round < 2000; ++round) {
    Bytes body(rng() % 400);
    for (auto& b : body) b = static_cast<std::uint8_t>(rng());
    if (body.size() >= 10 && rng() % 2) writeLittleEndian<std::uint16_t>(body.data() + 8, static_cast<std::uint16_t>(rng() % 400));
    e->valueType = types[rng() % std::size(types)];
    try {
      setEventData(body.data(), body.data() + body.size(), *e);
    } catch (const QXException&) {
      continue;
    }
    ++decoded;
    ASSERT_EQ(e->value.untyped, e->data);
    if (!isVectorValueType(e->valueType)) {
      if (!body.empty()) {
        EXPECT_EQ(std::memcmp(e->data, body.data(), body.size()), 0) << "round " << round;
      }
      continue;
    }
    const std::uint32_t elements = readLittleEndian<std::uint32_t>(e->data + vector_record::kBlockElements);
    const std::size_t elementSize = vectorElementTypeSize(e->data[vector_record::kElementType]);
    const std::size_t brought = body.size() > 42 ? body.size() - 42 : 0;
    if (elements > 0) {
      ASSERT_GT(elementSize, 0u);
      EXPECT_LE(std::uint64_t{elements} * elementSize, brought) << "round " << round;
    }
  }
  EXPECT_GT(decoded, 100);
}

}  // namespace
}  // namespace qorvex
