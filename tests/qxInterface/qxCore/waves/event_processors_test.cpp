#include "qxInterface/qxCore/waves/event_processors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "fake_poll_session.hpp"
#include "qxInterface/qxCore/nodes/event_builder.hpp"
#include "transfer_block_builder.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using testing::TransferBlock;

// Records which visitor operation ran and with how many values.
struct Recorder final : NodeDataVisitor {
  void visit(std::vector<BriskDemodulatorVectorData>& v) override { note("brisk-demod", v.size()); }
  void visit(std::vector<BriskScopeVectorData>& v) override { note("brisk-scope", v.size()); }
  void visit(std::vector<BriskResultLoggerVectorData>& v) override { note("brisk-logger", v.size()); }
  void visit(std::vector<BriskWaveformVectorData>& v) override { note("brisk-wave", v.size()); }
  void visit(std::vector<CoreVectorData>& v) override { note("vector", v.size()); }
  void visit(std::vector<CoreDemodSample>& v) override { note("demod", v.size()); }
  void visit(const QXEvent&) override { note("event", 1); }
  void note(std::string k, std::size_t n) {
    kinds.push_back(std::move(k));
    count = n;
  }
  std::vector<std::string> kinds;
  std::size_t count = 0;
};

std::vector<std::uint8_t> demodHeader(std::uint64_t t0, std::uint32_t dt, double scaling) {
  std::vector<std::uint8_t> h(48, 0);
  std::memcpy(h.data(), &t0, 8);
  std::memcpy(h.data() + 8, &dt, 4);
  std::memcpy(h.data() + 32, &scaling, 8);
  return h;
}

std::unique_ptr<QXEvent> briskDemodEvent(const std::string& path, std::uint64_t t0, std::uint32_t dt, double s,
                                         const std::vector<std::int64_t>& xy) {
  const TransferBlock t = testing::oneBlockTransfer(2, 4, demodHeader(t0, dt, s), 0x01, testing::bytesOf(xy), t0);
  return testing::vectorEvent(72, path, t.bytes());
}

TEST(QxEventIdentityProcessor, HoldsEveryEventWithLowerCasePath) {
  detail::QxEventIdentityProcessor p;
  auto e = testing::demodEvent("/DEV1/Demods/0/Sample", {1, 2});
  std::unique_ptr<NodeData> data = p.process(*e);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->path, "/dev1/demods/0/sample");
  Recorder r;
  data->accept(r);
  EXPECT_EQ(r.kinds, std::vector<std::string>{"event"});
}

TEST(CoreVectorDeserializer, TwoBlockTransferThenANewOne) {
  detail::CoreVectorDeserializer d("/dev1/vec");
  TransferBlock b0;
  b0.elementType = 0;
  b0.total = 4;
  b0.elements = 2;
  b0.payload = {1, 2};
  TransferBlock b1 = b0;
  b1.blockNumber = 1;
  b1.offset = 2;
  b1.payload = {3, 4};
  EXPECT_FALSE(d.process(*testing::vectorEvent(67, "/dev1/vec", b0.bytes())));
  std::unique_ptr<NodeData> data = d.process(*testing::vectorEvent(67, "/dev1/vec", b1.bytes()));
  ASSERT_TRUE(data);
  auto* holder = dynamic_cast<detail::NodeDataHolder<CoreVectorData>*>(data.get());
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(holder->values.size(), 1u);
  EXPECT_EQ(*holder->values[0].data(), (ByteBuffer{1, 2, 3, 4}));
  Recorder r;
  data->accept(r);
  EXPECT_EQ(r.kinds, std::vector<std::string>{"vector"});
  // A third event starts a new transfer; the delivered vector is untouched.
  EXPECT_FALSE(d.process(*testing::vectorEvent(67, "/dev1/vec", b0.bytes())));
  EXPECT_EQ(*holder->values[0].data(), (ByteBuffer{1, 2, 3, 4}));
}

TEST(BriskDemodSampleDeserializer, VectorsBecomeSamples) {
  testing::FakePollSession session;
  session.timebase = 1.0;
  session.maxDemodRate = 1.0;  // one tick per dt unit
  detail::BriskDemodSampleDeserializer d("/dev1/demods/0/sample", session);
  std::unique_ptr<NodeData> data = d.process(*briskDemodEvent("/dev1/demods/0/sample", 1000, 16, 0.5, {2, -4, 6, 8}));
  auto* holder = dynamic_cast<detail::NodeDataHolder<CoreDemodSample>*>(data.get());
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(holder->values.size(), 2u);
  EXPECT_EQ(holder->values[1].timestamp, 1016u);
  EXPECT_EQ(holder->values[0].x, 1.0);
  EXPECT_EQ(holder->values[0].y, -2.0);
  EXPECT_EQ(holder->values[1].y, 4.0);
  EXPECT_TRUE(std::isnan(holder->values[0].frequency));
  EXPECT_EQ(holder->values[0].trigger, 0u);
}

TEST(BriskVectorsToDemodSamples, KeepsVectorOrderAndSkipsEmptyVectors) {
  testing::FakePollSession session;
  session.timebase = 1.0;
  session.maxDemodRate = 1.0;
  detail::BriskDeserializer<BriskDemodulatorVectorData> d("/dev1/demods/0/sample", session);
  std::vector<BriskDemodulatorVectorData> vectors;
  for (auto xy : {std::vector<std::int64_t>{2, 2}, std::vector<std::int64_t>{}, std::vector<std::int64_t>{4, 4, 6, 6}}) {
    auto data = d.process(*briskDemodEvent("/dev1/demods/0/sample", 100, 1, 1.0, xy));
    detail::BriskDemodulatorVectorDataExtracter x;
    data->accept(x);
    vectors.push_back(x.vectors.at(0));
  }
  const auto samples = detail::briskVectorsToDemodSamples(vectors);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].x, 2.0);
  EXPECT_EQ(samples[1].x, 4.0);
  EXPECT_EQ(samples[2].timestamp, 101u);
}

TEST(BriskDeserializer, ScopeAsksTheDeviceTypeOnce) {
  testing::FakePollSession session;
  session.type = DeviceTypeCode::BriskLI;
  auto p = detail::makeEventProcessor("/dev1/scopes/0/wave", 71, false, session);
  std::vector<std::uint8_t> h(48, 0);
  const std::uint32_t format = 0x10000;
  std::memcpy(h.data() + 12, &format, 4);
  const TransferBlock t = testing::oneBlockTransfer(2, 4, h, 0x01, testing::bytesOf(std::vector<std::int32_t>{2, 4}));
  for (int i = 0; i < 2; ++i) {
    auto data = p->process(*testing::vectorEvent(71, "/dev1/scopes/0/wave", t.bytes()));
    auto* holder = dynamic_cast<detail::NodeDataHolder<BriskScopeVectorData>*>(data.get());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->values[0].elementType, 5u);  // BriskLI keeps the real parts
  }
  EXPECT_EQ(session.deviceTypeQueries, 1);
}

TEST(BriskDeserializer, UnsupportedVersionLeavesProcess) {
  testing::FakePollSession session;
  auto p = detail::makeEventProcessor("/dev1/x", 70, false, session);
  const TransferBlock t = testing::oneBlockTransfer(2, 4, std::vector<std::uint8_t>(32, 0), 0x20, {});
  EXPECT_THROW(p->process(*testing::vectorEvent(70, "/dev1/x", t.bytes())), QXVersionException);
}

TEST(MakeEventProcessor, ByFirstValueType) {
  testing::FakePollSession session;
  EXPECT_TRUE(dynamic_cast<detail::CoreVectorDeserializer*>(detail::makeEventProcessor("/a", 67, false, session).get()));
  EXPECT_TRUE(dynamic_cast<detail::BriskDemodSampleDeserializer*>(
      detail::makeEventProcessor("/a", 72, true, session).get()));
  EXPECT_TRUE(dynamic_cast<detail::BriskDeserializer<BriskDemodulatorVectorData>*>(
      detail::makeEventProcessor("/a", 72, false, session).get()));
  EXPECT_TRUE(dynamic_cast<detail::BriskDeserializer<BriskWaveformVectorData>*>(
      detail::makeEventProcessor("/a", 69, false, session).get()));
  EXPECT_TRUE(dynamic_cast<detail::QxEventIdentityProcessor*>(detail::makeEventProcessor("/a", 3, false, session).get()));
}

// Arbitrary bytes in every decoder: no fault, whatever the content.
TEST(EventProcessors, RandomEventsDecodeSafely) {
  testing::FakePollSession session;
  session.timebase = 1e-9;
  session.maxDemodRate = 1e6;
  std::mt19937_64 rng(4242);
  auto event = std::make_unique<QXEvent>();
  std::memset(event.get(), 0, sizeof(QXEvent));
  std::strcpy(event->path, "/dev1/x");
  for (std::uint32_t type : {67u, 69u, 70u, 71u, 72u}) {
    for (bool mode : {false, true}) {
      auto p = detail::makeEventProcessor("/dev1/x", type, mode, session);
      for (int i = 0; i < 1500; ++i) {
        // A plausible block header with random fields, or random bytes.
        for (int k = 0; k < 600; ++k) event->data[k] = static_cast<std::uint8_t>(rng());
        if (rng() % 2) {
          const std::uint32_t blockNumber = rng() % 3;
          const std::uint64_t total = rng() % 64;
          const std::uint64_t offset = blockNumber == 0 ? 0 : rng() % 64;
          const std::uint32_t elements = static_cast<std::uint32_t>(rng() % 80);
          std::memcpy(event->data + 8, &blockNumber, 4);
          std::memcpy(event->data + 12, &blockNumber, 4);
          std::memcpy(event->data + 16, &total, 8);
          std::memcpy(event->data + 24, &offset, 8);
          std::memcpy(event->data + 32, &elements, 4);
          event->data[36] = static_cast<std::uint8_t>(rng() % 4);
          event->data[37] = static_cast<std::uint8_t>(rng() % 10);
          const std::uint32_t info = static_cast<std::uint32_t>(rng() % 24) | (static_cast<std::uint32_t>(rng() % 4) << 16);
          std::memcpy(event->data + 40, &info, 4);
        }
        try {
          p->process(*event);
        } catch (const QXException&) {
          // version and dt refusals are fine; a fault is not
        }
      }
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace qorvex
