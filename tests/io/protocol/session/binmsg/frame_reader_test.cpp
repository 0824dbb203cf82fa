#include "io/protocol/session/binmsg/server/frame_reader.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <random>
#include <string>

namespace qorvex {
namespace {

using binmsg::Bytes;

Bytes frameBytes(std::uint16_t type, std::uint16_t reference, const Bytes& body) {
  Bytes out;
  binmsg::appendHeader(out, {type, static_cast<std::uint32_t>(body.size() + 12), reference});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes withPath(const std::string& path, const Bytes& rest = {}) {
  Bytes b;
  appendStringToMessage(b, path);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Feeds a byte stream split at the given points, each piece in its own
// receive buffer, as the socket session does; buffers stay alive.
class ReaderHarness {
public:
  void feed(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    std::size_t start = 0;
    std::vector<std::size_t> points = cuts;
    points.push_back(stream.size());
    for (std::size_t end : points) {
      end = std::min(end, stream.size());
      if (end <= start) continue;
      auto& buffer = buffers_[nextId_];
      buffer.assign(stream.begin() + start, stream.begin() + end);
      std::size_t pos = 0;
      reader.parse(nextId_, buffer.data(), pos, buffer.size(), queue);
      EXPECT_EQ(pos, buffer.size());
      referenced[nextId_] = reader.takeBufferReferenced();
      ++nextId_;
      start = end;
    }
  }
  // Whether the frame's body lies inside the buffer that its id names.
  bool bodyInsideItsBuffer(const SessionRawSequence& f) {
    if (f.length == 0) return true;
    const std::uint8_t* begin;
    std::size_t size;
    if (TemporaryBuffers::isTemporaryId(f.bufferId)) {
      const auto& t = reader.temporaryBuffers().at(f.bufferId);
      begin = t.data(), size = t.size();
    } else {
      auto it = buffers_.find(f.bufferId);
      if (it == buffers_.end()) return false;
      begin = it->second.data(), size = it->second.size();
    }
    return f.data >= begin && f.data + f.length <= begin + size;
  }
  FrameReader reader;
  ReceiveQueue queue;
  std::map<std::uint16_t, bool> referenced;

private:
  std::map<std::uint16_t, Bytes> buffers_;
  std::uint16_t nextId_ = 0;
};

TEST(FrameReader, HeaderOnlyFrameHasNoPathAndNoData) {
  ReaderHarness h;
  h.feed(frameBytes(kMsgSyncReply, 9, {}), {});
  ASSERT_EQ(h.queue.size(), 1u);
  EXPECT_EQ(h.queue[0].type, kMsgSyncReply);
  EXPECT_EQ(h.queue[0].reference, 9);
  EXPECT_EQ(h.queue[0].length, 0u);
  EXPECT_EQ(h.queue[0].data, nullptr);
  EXPECT_TRUE(h.queue[0].path.empty());
}

class FrameReaderSplit : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FrameReaderSplit, PathOnlyFrameIsReassembledAtAnyBoundary) {
  ReaderHarness h;
  const Bytes stream = frameBytes(kMsgGet, 3, withPath("/a/bc"));
  h.feed(stream, {GetParam()});
  ASSERT_EQ(h.queue.size(), 1u);
  EXPECT_EQ(h.queue[0].path, "/a/bc");
  EXPECT_EQ(h.queue[0].length, 0u);
}

TEST_P(FrameReaderSplit, BodyIsDeliveredOnceWhateverTheSplit) {
  ReaderHarness h;
  Bytes body;
  for (int i = 0; i < 20; ++i) body.push_back(static_cast<std::uint8_t>(i));
  const Bytes stream = frameBytes(kMsgNodeData, 0, body);
  h.feed(stream, {GetParam()});
  ASSERT_EQ(h.queue.size(), 1u);
  const auto& f = h.queue[0];
  ASSERT_EQ(f.length, body.size());
  EXPECT_EQ(Bytes(f.data, f.data + f.length), body);
  if (GetParam() > 12 && GetParam() < stream.size()) {
    EXPECT_GE(f.bufferId, TemporaryBuffers::kFirstId);
    EXPECT_FALSE(h.referenced[0]);  // the buffer it began in is free at once
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, FrameReaderSplit, ::testing::Values(0, 1, 5, 11, 12, 13, 14, 16, 20, 31),
                                                 test::CaseName{"Cut"});

TEST(FrameReader, FramesComeInStreamOrderWithSequenceNumbers) {
  ReaderHarness h;
  Bytes stream;
  for (std::uint16_t r = 1; r <= 3; ++r) {
    auto f = frameBytes(kMsgGetStatus, r, {1, 0, 0, 0});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  h.feed(stream, {7, 20});
  ASSERT_EQ(h.queue.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h.queue[i].sequenceNumber, i);
    EXPECT_EQ(h.queue[i].reference, i + 1);
  }
}

TEST(FrameReader, PathLongerThanTheFrameIsDroppedAndReadingGoesOn) {
  ReaderHarness h;
  Bytes bad;
  binmsg::appendHeader(bad, {kMsgGet, 16, 1});
  binmsg::appendU16(bad, 100);  // path of 100 bytes in a frame of 16
  bad.push_back('/');
  bad.push_back('x');
  const Bytes good = frameBytes(kMsgSyncReply, 2, {});
  bad.insert(bad.end(), good.begin(), good.end());
  h.feed(bad, {});
  ASSERT_EQ(h.queue.size(), 1u);
  EXPECT_EQ(h.queue[0].reference, 2);
}

TEST(FrameReader, HeaderLengthBelowTwelveIsCorruptedData) {
  ReaderHarness h;
  Bytes bad;
  binmsg::appendHeader(bad, {kMsgNodeData, 5, 0});
  EXPECT_THROW(h.feed(bad, {}), QXException);
}

TEST(TemporaryBuffers, IdsStartAt32768AndSlotsAreReused) {
  TemporaryBuffers t;
  Bytes a{1, 2}, b{3};
  const auto ida = t.swapIn(a);
  const auto idb = t.swapIn(b);
  EXPECT_EQ(ida, 32768);
  EXPECT_EQ(idb, 32769);
  EXPECT_TRUE(a.empty());
  t.release(ida);
  Bytes c{4};
  EXPECT_EQ(t.swapIn(c), 32768);
}

// Arbitrary bytes split at arbitrary points: every frame the reader emits
// lies inside the buffer it names and comes in stream order; a stream of
// honest frames comes out exactly as it was sent, however it is split.
TEST(FrameReaderFuzz, FramesStayInsideTheirBuffersAndHonestStreamsSurviveIntact) {
  std::mt19937 rng(12345);
  int honestRounds = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes stream;
    std::vector<std::pair<std::uint16_t, Bytes>> sent;  // type and body of honest frames
    bool honest = true;
    const int frames = rng() % 12;
    for (int i = 0; i < frames; ++i) {
      if (rng() % 4 == 0) {
        const std::size_t n = rng() % 40;
        for (std::size_t k = 0; k < n; ++k) stream.push_back(static_cast<std::uint8_t>(rng()));
        honest = honest && n == 0;
      } else {
        Bytes body;
        const std::size_t n = rng() % 64;
        for (std::size_t k = 0; k < n; ++k) body.push_back(static_cast<std::uint8_t>(rng()));
        // Honest frames carry no path, so that their body is what was sent.
        const std::uint16_t type = rng() % 2 ? std::uint16_t{kMsgNodeData} : static_cast<std::uint16_t>(rng() % 60);
        auto f = frameBytes(type, static_cast<std::uint16_t>(rng()), body);
        if (rng() % 8 == 0) {
          f[4] = static_cast<std::uint8_t>(rng());  // lie about the length
          honest = false;
        }
        if (FrameReader::typeHasPath(type, static_cast<std::uint32_t>(body.size() + 12))) honest = false;
        sent.emplace_back(type, body);
        stream.insert(stream.end(), f.begin(), f.end());
      }
    }
    std::vector<std::size_t> cuts;
    for (int i = 0, n = rng() % 6; i < n && !stream.empty(); ++i) cuts.push_back(rng() % stream.size());
    std::sort(cuts.begin(), cuts.end());
    ReaderHarness h;
    try {
      h.feed(stream, cuts);
    } catch (const QXException& e) {
      EXPECT_FALSE(honest) << "an honest stream was refused: " << e.what();
    }
    for (std::size_t i = 0; i < h.queue.size(); ++i) {
      const auto& f = h.queue[i];
      EXPECT_EQ(f.sequenceNumber, i);
      EXPECT_TRUE(h.bodyInsideItsBuffer(f)) << "round " << round << ", frame " << i;
      EXPECT_LE(f.length, FrameReader::kMaxFrameLength);
    }
    if (!honest) continue;
    ++honestRounds;
    ASSERT_EQ(h.queue.size(), sent.size()) << "round " << round;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(h.queue[i].type, sent[i].first);
      EXPECT_EQ(Bytes(h.queue[i].data, h.queue[i].data + h.queue[i].length), sent[i].second);
    }
  }
  EXPECT_GT(honestRounds, 20);
}

}  // namespace
}  // namespace qorvex
