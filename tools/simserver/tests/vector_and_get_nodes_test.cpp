// Vector uploads (type 31), vector data frames (value type 67) and get-nodes.
#include <cstring>

#include "qorvex/result_codes.h"
#include "server_fixture.hpp"

namespace qorvex::simserver::test {
namespace {

// Sends `count` doubles as the client does: blocks of 128 with one reference.
void uploadDoubles(RawClient& c, std::uint16_t ref, const std::string& path, const std::vector<double>& values) {
  std::uint64_t total = values.size();
  std::uint64_t offset = 0;
  do {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(128, total - offset));
    Body b;
    b.str(path).u64(total).u64(offset).u32(n).u8(5);
    for (std::uint32_t i = 0; i < n; ++i) b.f64(values[offset + i]);
    c.send(31, ref, b);
    offset += n;
  } while (offset < total);
}

struct VectorFrame {
  std::uint64_t timestamp;
  std::uint32_t words[8];
  Bytes data;
};

VectorFrame parseVector(const RxFrame& f) {
  VectorFrame v{};
  std::size_t at = f.valuesAt();
  v.timestamp = f.u64(at);
  std::uint16_t payload = f.u16(at + 8);
  for (int i = 0; i < 8; ++i) v.words[i] = f.u32(at + 10 + 4 * static_cast<std::size_t>(i));
  v.data.assign(f.body.begin() + static_cast<long>(at + 42), f.body.end());
  EXPECT_EQ(v.data.size(), payload - 32u);
  return v;
}

TEST_F(ServerTest, VectorOfThousandDoublesTakesEightBlocksAndEightAcknowledgements) {
  auto c = connect();
  std::vector<double> values(1000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.5;
  uploadDoubles(*c, 300, "/dev2345/awgs/0/waveform/waves/0", values);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(c->expect(32, 300).body.empty());
  auto blocks = journaled(31);
  ASSERT_EQ(blocks.size(), 8u);
  EXPECT_EQ(blocks[0].value, "5:128@0/1000");
  EXPECT_EQ(blocks[7].value, "5:104@896/1000");
  EXPECT_EQ(blocks[7].note, "vector complete");

  c->send(5, 301, Body().str("/dev2345/awgs/0/waveform/waves/0"));
  c->expect(6, 301);
  auto f = c->readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->valueType(), 67);
  auto v = parseVector(*f);
  EXPECT_EQ(v.words[0], 1u);     // frames
  EXPECT_EQ(v.words[2], 5u);     // double
  EXPECT_EQ(v.words[3], 8000u);  // bytes
  ASSERT_EQ(v.data.size(), 8000u);
  double last;
  std::memcpy(&last, v.data.data() + 999 * 8, 8);
  EXPECT_DOUBLE_EQ(last, 499.5);
}

TEST_F(ServerTest, LongVectorsAreSentInSeveralFrames) {
  ServerOptions o;
  o.handler.vectorFrameBytes = 1024;
  startServer(o);
  auto c = connect();
  uploadDoubles(*c, 1, "/dev2345/awgs/0/waveform/waves/1", std::vector<double>(1000, 2.0));
  for (int i = 0; i < 8; ++i) c->expect(32, 1);
  c->send(5, 2, Body().str("/dev2345/awgs/0/waveform/waves/1"));
  c->expect(6, 2);
  std::uint32_t bytes = 0;
  for (std::uint32_t i = 0; i < 8; ++i) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    auto v = parseVector(*f);
    EXPECT_EQ(v.words[0], 8u);
    EXPECT_EQ(v.words[1], i);
    EXPECT_EQ(v.words[5] * 4, bytes);
    bytes += static_cast<std::uint32_t>(v.data.size());
  }
  EXPECT_EQ(bytes, 8000u);
  // A single get cannot carry it.
  c->send(4, 3, Body().str("/dev2345/awgs/0/waveform/waves/1"));
  EXPECT_EQ(c->expect(16, 3).errorCode(), QX_ERROR_LENGTH);
}

// A client counts a frame's data in whole elements: a frame size that is no
// multiple of the element size must not cut an element in two.
TEST_F(ServerTest, VectorFramesHoldWholeElements) {
  ServerOptions o;
  o.handler.vectorFrameBytes = 100;
  startServer(o);
  auto c = connect();
  std::vector<double> values(40);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) + 0.25;
  uploadDoubles(*c, 1, "/dev2345/awgs/0/waveform/waves/1", values);
  c->expect(32, 1);
  c->send(5, 2, Body().str("/dev2345/awgs/0/waveform/waves/1"));
  c->expect(6, 2);
  Bytes joined;
  std::uint32_t frames = 1;
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto f = c->readFrame();
    ASSERT_TRUE(f);
    auto v = parseVector(*f);
    frames = v.words[0];
    EXPECT_EQ(v.data.size() % 8, 0u) << "frame " << i;
    EXPECT_EQ(v.words[5] * 4, joined.size()) << "frame " << i;
    joined.insert(joined.end(), v.data.begin(), v.data.end());
  }
  EXPECT_EQ(frames, 4u);  // 96 bytes (12 doubles) a frame
  ASSERT_EQ(joined.size(), 320u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    double d;
    std::memcpy(&d, joined.data() + 8 * i, 8);
    EXPECT_EQ(d, values[i]) << i;
  }
}

TEST_F(ServerTest, EmptyVectorIsOneBlockAndOneAcknowledgement) {
  auto c = connect();
  c->send(31, 4, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(0).u64(0).u32(0).u8(5));
  c->expect(32, 4);
}

TEST_F(ServerTest, VectorErrors) {
  auto c = connect();
  // Text node refuses doubles: the error replaces the last acknowledgement.
  c->send(31, 1, Body().str("/dev2345/awgs/0/commandtable/data").u64(1).u64(0).u32(1).u8(5).f64(1));
  EXPECT_EQ(c->expect(16, 1).errorCode(), QX_ERROR_GETDATA_TYPE_MISMATCH);
  c->send(31, 2, Body().str("/dev2345/awgs/0/commandtable/data").u64(2).u64(0).u32(2).u8(6).u8('o').u8('k'));
  c->expect(32, 2);
  c->send(31, 3, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(4).u64(2).u32(2).u8(0).u8(1).u8(2));
  EXPECT_EQ(c->expect(16, 3).errorCode(), QX_ERROR_OUT_OF_SEQUENCE);
  c->send(31, 4, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(4).u64(0).u32(2).u8(9).u8(1).u8(2));
  EXPECT_EQ(c->expect(16, 4).errorCode(), QX_ERROR_VECTOR_TYPE);
  c->send(31, 5, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(1).u64(0).u32(2).u8(0).u8(1).u8(2));
  EXPECT_EQ(c->expect(16, 5).errorCode(), QX_ERROR_INDEX_OUT_OF_RANGE);
  c->send(31, 6, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(1u << 30).u64(0).u32(0).u8(8));
  EXPECT_EQ(c->expect(16, 6).errorCode(), QX_ERROR_LENGTH);
  c->send(31, 7, Body().str("/dev2345/nothing").u64(0).u64(0).u32(0).u8(5));
  EXPECT_EQ(c->expect(16, 7).errorCode(), QX_WARNING_NOTFOUND);
}

TEST_F(ServerTest, UploadsOfTwoClientsDoNotMix) {
  auto a = connect();
  auto b = connect();
  std::vector<double> ones(256, 1.0), twos(256, 2.0);
  // Interleaved blocks with the same reference on two connections.
  a->send(31, 9, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(256).u64(0).u32(128).u8(5).raw(Bytes(1024, 0)));
  b->send(31, 9, Body().str("/dev2345/awgs/0/waveform/waves/1").u64(256).u64(0).u32(128).u8(5).raw(Bytes(1024, 0)));
  a->send(31, 9, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(256).u64(128).u32(128).u8(5).raw(Bytes(1024, 0)));
  b->send(31, 9, Body().str("/dev2345/awgs/0/waveform/waves/1").u64(256).u64(128).u32(128).u8(5).raw(Bytes(1024, 0)));
  for (auto* c : {a.get(), b.get()}) {
    c->expect(32, 9);
    c->expect(32, 9);
  }
}

TEST_F(ServerTest, TransactionalVectorBlocksAreAcknowledgedAtTheEnd) {
  auto c = connect();
  c->send(52, 0);
  uploadDoubles(*c, 20, "/dev2345/awgs/0/waveform/waves/0", std::vector<double>(200, 1.0));
  c->send(53, 21, Body().u64(60));
  c->expect(32, 20);
  c->expect(32, 20);
  c->expect(51, 21);
  for (auto& e : journaled(31)) EXPECT_TRUE(e.inTransaction);
}

TEST_F(ServerTest, GetNodesSendsCountValuesErrorsAndEnd) {
  auto c = connect();
  c->send(37, 50, Body().str("/dev2345/system/sim,/dev2345/oscs/0/freq").u32(0));
  auto count = c->expect(38, 50);
  std::uint32_t n = count.u32(0);
  std::vector<std::string> paths;
  std::vector<std::string> failed;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto f = c->readReply();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->reference, 50);
    if (f->type == 16) {
      std::size_t len = f->u16(2);
      failed.emplace_back(f->body.begin() + 4, f->body.begin() + 4 + static_cast<long>(len));
      EXPECT_EQ(f->errorCode(), QX_ERROR_WRITEONLY);
    } else {
      ASSERT_EQ(f->type, 15);
      paths.push_back(f->path());
    }
  }
  c->expect(39, 50);
  EXPECT_EQ(failed, (std::vector<std::string>{"/dev2345/system/sim/writeonly"}));
  EXPECT_EQ(paths.size(), 7u);
  EXPECT_EQ(paths.back(), "/dev2345/oscs/0/freq");
  EXPECT_EQ(journaled(37).at(0).path, "/dev2345/system/sim,/dev2345/oscs/0/freq");
}

TEST_F(ServerTest, GetNodesLeavesStreamsOutAndHonoursSettingsOnly) {
  auto c = connect();
  c->send(37, 51, Body().str("/dev2345/demods/0").u32(8));
  std::uint32_t n = c->expect(38, 51).u32(0);
  EXPECT_EQ(n, 10u);  // the demodulator's settings, not its sample stream
  for (std::uint32_t i = 0; i < n; ++i) EXPECT_NE(c->readReply()->path(), "/dev2345/demods/0/sample");
  c->expect(39, 51);
}

}  // namespace
}  // namespace qorvex::simserver::test
