#include <gtest/gtest.h>

#include <cstring>

#include "simserver/byte_codec.hpp"
#include "simserver/frame.hpp"
#include "simserver/node_encoding.hpp"
#include "simserver/sample_records.hpp"
#include "simserver/value_types.hpp"

namespace qorvex::simserver {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FrameTest, GetOfSevenBytePathIsTwentyOneBytes) {
  // Header 04 00 00 00 15 00 00 00 07 00 00 00, then 07 00 and the path.
  Bytes body{0x07, 0x00, '/', 'd', 'e', 'v', '1', '/', 'a'};
  Bytes expected{0x04, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                 0x07, 0x00, '/', 'd', 'e', 'v', '1', '/', 'a'};
  EXPECT_EQ(encodeFrame(4, 7, body), expected);

  FrameAssembler a;
  a.feed(expected);
  auto f = a.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 4);
  EXPECT_EQ(f->reference, 7);
  EXPECT_EQ(f->body, body);
  EXPECT_FALSE(a.next());
}

TEST(FrameTest, FrameWithoutBodyIsTheTwelveByteHeader) {
  EXPECT_EQ(encodeFrame(27, 0x1234), (Bytes{27, 0, 0, 0, 12, 0, 0, 0, 0x34, 0x12, 0, 0}));
}

TEST(FrameTest, FramesSplitAtEveryByteAreReassembled) {
  Bytes stream;
  for (std::uint16_t i = 1; i <= 3; ++i) {
    Bytes body(i * 5u, static_cast<std::uint8_t>(i));
    auto f = encodeFrame(i, i, body);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // Three receives: frames whole in one, begun in one and ended in another,
  // or spanning all three.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    for (std::size_t second = cut; second <= stream.size(); ++second) {
      FrameAssembler a;
      a.feed(std::span(stream).first(cut));
      a.feed(std::span(stream).subspan(cut, second - cut));
      a.feed(std::span(stream).subspan(second));
      for (std::uint16_t i = 1; i <= 3; ++i) {
        auto f = a.next();
        ASSERT_TRUE(f) << "cuts at " << cut << " and " << second;
        EXPECT_EQ(f->type, i);
        EXPECT_EQ(f->body, Bytes(i * 5u, static_cast<std::uint8_t>(i)));
      }
      EXPECT_FALSE(a.next());
      EXPECT_EQ(a.bufferedBytes(), 0u);
    }
  }
}

TEST(FrameTest, BadLengthsBreakTheStream) {
  for (std::uint32_t length : {0u, 11u, kMaxRequestLength + 1, 0xFFFFFFFFu}) {
    FrameAssembler a;
    Bytes header{4, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    for (int i = 0; i < 4; ++i) header[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    a.feed(header);
    EXPECT_TRUE(a.broken()) << length;
    EXPECT_EQ(a.brokenReference(), 9);
    EXPECT_FALSE(a.next());
  }
}

TEST(ByteReaderTest, ShortFieldsThrow) {
  Bytes body{0x05, 0x00, 'a', 'b'};
  ByteReader r(body);
  EXPECT_THROW(r.string(), MalformedMessage);
  ByteReader r2(Bytes{1, 2, 3});
  EXPECT_THROW(r2.u32(), MalformedMessage);
}

template <class Record>
std::size_t encodedSize() {
  Bytes out;
  ByteWriter w(out);
  Record{}.encode(w);
  return out.size();
}

TEST(ValueTypeTableTest, RecordEncodersMatchTheTable) {
  EXPECT_EQ(encodedSize<DemodSample>(), recordSize(ValueType::demodSample));
  EXPECT_EQ(encodedSize<AuxInSample>(), recordSize(ValueType::auxInSample));
  EXPECT_EQ(encodedSize<DioSample>(), recordSize(ValueType::dioSample));
  EXPECT_EQ(encodedSize<CounterSample>(), recordSize(ValueType::counterSample));
  EXPECT_EQ(encodedSize<ImpedanceSample>(), recordSize(ValueType::impedanceSample));
  EXPECT_EQ(encodedSize<AsyncReply>(), recordSize(ValueType::asyncReply));
  EXPECT_EQ(recordSize(ValueType::demodSample), 64u);
  EXPECT_EQ(recordSize(ValueType::complexWithTimestamp), 24u);
  EXPECT_EQ(findValueType(99), nullptr);
}

TEST(ValueTypeTableTest, DemodSampleFieldPositionsMatchItsEncoder) {
  DemodSample s;
  s.timestamp = 0x0102030405060708ull, s.x = 1.5, s.y = -2.5, s.phase = 3.25, s.trigger = 0xA0B0C0D0;
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  s.encode(w);
  ASSERT_EQ(out.size(), recordSize(ValueType::demodSample));
  auto at = [&](std::size_t offset, auto value) {
    decltype(value) got;
    std::memcpy(&got, out.data() + offset, sizeof got);
    return got == value;
  };
  EXPECT_TRUE(at(DemodSample::timestampAt, s.timestamp));
  EXPECT_TRUE(at(DemodSample::xAt, s.x));
  EXPECT_TRUE(at(DemodSample::yAt, s.y));
  EXPECT_TRUE(at(DemodSample::phaseAt, s.phase));
  EXPECT_TRUE(at(DemodSample::triggerAt, s.trigger));
}

TEST(ValueTypeTableTest, VectorElementSizes) {
  const std::size_t sizes[] = {1, 2, 4, 8, 4, 8, 1, 8, 16};
  for (std::uint8_t code = 0; code < 9; ++code) EXPECT_EQ(findVectorElement(code)->size, sizes[code]);
  EXPECT_EQ(findVectorElement(9), nullptr);
}

TEST(VectorFramesTest, LastFrameCarriesTheRest) {
  Bytes data(40, 0xAB);  // ten uint32 elements
  auto frames = encodeVectorFrames("/dev1/v", 77, VectorElementType::uint32, data, 32);
  ASSERT_EQ(frames.size(), 2u);
  auto word = [](const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; };
  std::size_t v = 2 + 4 + 2 + 7;  // value type, count, path
  const Bytes& last = frames[1];
  EXPECT_EQ(last[0], 67);
  EXPECT_EQ(last[v], 77);                                // timestamp
  EXPECT_EQ(last[v + 8] | last[v + 9] << 8, 32 + 8);    // payload: header and 8 data bytes
  EXPECT_EQ(word(last, v + 10), 2);                     // frames
  EXPECT_EQ(word(last, v + 14), 1);                     // this frame
  EXPECT_EQ(word(last, v + 18), 2);                     // uint32
  EXPECT_EQ(word(last, v + 22), 40);                    // bytes in all
  EXPECT_EQ(word(last, v + 30), 8);                     // offset in 32-bit words
  EXPECT_EQ(last.size(), v + 10 + 32 + 8);
}

TEST(VectorFramesTest, EmptyVectorIsOneFrameWithHeaderOnly) {
  auto frames = encodeVectorFrames("/dev1/v", 0, VectorElementType::float64, {}, 32768);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 2u + 4 + 2 + 7 + 10 + 32);
}

}  // namespace
}  // namespace qorvex::simserver
