#include "io/protocol/session/binmsg/server/frame_reader.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <deque>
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

TEST(ReleaseBuffers, GivesBackABufferOnlyWhenAllItsFramesAreConsumed) {
  ReceiveQueue q;
  auto add = [&](std::uint16_t buffer, std::uint64_t seq) {
    SessionRawSequence f;
    f.bufferId = buffer;
    f.sequenceNumber = seq;
    q.push_back(f);
  };
  add(0, 0);
  add(0, 1);
  add(1, 2);
  std::vector<std::uint16_t> given;
  auto giveBack = [&](std::uint16_t id) { given.push_back(id); };
  BufferRelease release;
  q[2].consume();
  release(q, giveBack);
  EXPECT_EQ(given, std::vector<std::uint16_t>{1});  // a later buffer goes back before an earlier one
  EXPECT_EQ(q.size(), 3u);
  q[0].consume();
  release(q, giveBack);
  EXPECT_EQ(given.size(), 1u);
  q[1].consume();
  release(q, giveBack);
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 0}));
  EXPECT_TRUE(q.empty());
}

// Calls that find nothing consumed skip the queue; a frame consumed later
// still gives its buffer back.
TEST(ReleaseBuffers, ABufferGoesBackWhenItsFramesAreConsumedAfterCallsThatFoundNothing) {
  ReceiveQueue q;
  for (std::uint16_t i = 0; i < 4; ++i) {
    SessionRawSequence f;
    f.bufferId = static_cast<std::uint16_t>(i / 2);
    f.sequenceNumber = i;
    q.push_back(f);
  }
  std::vector<std::uint16_t> given;
  auto giveBack = [&](std::uint16_t id) { given.push_back(id); };
  BufferRelease release;
  release(q, giveBack);
  release(q, giveBack);
  EXPECT_TRUE(given.empty());
  q[2].consume();
  release(q, giveBack);
  EXPECT_TRUE(given.empty());
  q[3].consume();
  release(q, giveBack);
  release(q, giveBack);
  EXPECT_EQ(given, std::vector<std::uint16_t>{1});
  q[0].consume();
  q[1].consume();
  release(q, giveBack);
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 0}));
  EXPECT_TRUE(q.empty());
}

// A frame kept at the front holds the released frames behind it in the
// queue; a buffer given back and used again at once follows its own released
// frames there, and must still go back each time its new frames are consumed.
TEST(ReleaseBuffers, ABufferUsedAgainBehindItsOwnReleasedFramesGoesBackEachTime) {
  ReceiveQueue q;
  std::uint64_t seq = 0;
  auto add = [&](std::uint16_t buffer) {
    SessionRawSequence f;
    f.bufferId = buffer;
    f.sequenceNumber = seq++;
    q.push_back(f);
  };
  add(0);  // kept unpolled at the front
  std::vector<std::uint16_t> given;
  auto giveBack = [&](std::uint16_t id) { given.push_back(id); };
  BufferRelease release;
  for (int round = 0; round < 3; ++round) {
    add(1);
    add(1);
    q[q.size() - 2].consume();
    q.back().consume();
    release(q, giveBack);
  }
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 1, 1}));
  EXPECT_EQ(q.size(), 7u);  // behind the front frame until it goes
  q.front().consume();
  release(q, giveBack);
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 1, 1, 0}));
  EXPECT_TRUE(q.empty());
}

// Random traffic: receives of one to four frames into the lowest free buffer
// id (as the receive pool picks them), frames consumed in any order, some
// queue positions held unconsumed for long, releases in between. After every
// release the buffers given back, and the frames left in the queue, are those
// of a plain walk over the whole queue: a buffer goes back once, as soon as
// every frame of its run is consumed, and never while one is not.
TEST(ReleaseBuffersFuzz, GiveBackWhatAWalkOverTheQueueWould) {
  struct ModelFrame {
    std::uint16_t buffer;
    bool consumed = false;
    bool released = false;
  };
  int givenBack = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    ReceiveQueue q;
    std::deque<ModelFrame> model;
    std::vector<bool> inUse(4096, false);
    BufferRelease release;
    std::uint64_t sequence = 0;
    for (int step = 0; step < 400; ++step) {
      const unsigned what = rng() % 8;
      if (what < 3) {
        std::uint16_t id = 0;
        while (inUse[id]) ++id;
        ASSERT_LT(id, 4000) << "seed " << seed;
        inUse[id] = true;
        for (unsigned n = 1 + rng() % 4; n > 0; --n) {
          SessionRawSequence f;
          f.bufferId = id;
          f.sequenceNumber = sequence++;
          q.push_back(f);
          model.push_back({id});
        }
        // Admitted after the receive, as the socket session does; or at the next release.
        if (rng() % 2) release.admit(q);
      } else if (what < 6 && !q.empty()) {
        // Mostly recent frames (replies), now and then old ones (polls).
        const std::size_t k = rng() % 3 ? q.size() - 1 - rng() % std::min<std::size_t>(q.size(), 6) : rng() % q.size();
        q[k].consume();
        q[k].consume();  // twice counts once
        model[k].consumed = true;
      } else {
        std::vector<std::uint16_t> given;
        release(q, [&](std::uint16_t id) { given.push_back(id); });
        // The plain walk over the model.
        std::vector<std::uint16_t> expected;
        for (std::size_t i = 0; i < model.size();) {
          if (model[i].released) {
            ++i;
            continue;
          }
          std::size_t end = i;
          bool all = true;
          for (; end < model.size() && model[end].buffer == model[i].buffer && !model[end].released; ++end)
            all = all && model[end].consumed;
          if (all) {
            expected.push_back(model[i].buffer);
            for (std::size_t j = i; j < end; ++j) model[j].released = true;
          }
          i = end;
        }
        while (!model.empty() && model.front().released) model.pop_front();
        ASSERT_EQ(given, expected) << "seed " << seed << " step " << step;
        ASSERT_EQ(q.size(), model.size()) << "seed " << seed << " step " << step;
        for (const std::uint16_t id : given) inUse[id] = false;
        givenBack += static_cast<int>(given.size());
      }
    }
  }
  EXPECT_GT(givenBack, 5000);  // the runs reached what they test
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
