// Arbitrary received events through the node factory and the appenders: no
// read outside the event, no crash, only the library's own exceptions. Run
// it under -DQORVEX_SANITIZE=address.
#include "qxInterface/qxCore/nodes/node_factory.hpp"

#include "event_builder.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace qorvex {
namespace {

constexpr int kIterations = 1000;
constexpr std::size_t kRandomPrefix = 8192;

class EventFuzz : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(EventFuzz, ArbitraryEventsNeverFault) {
  test::LogCapture quiet(6);  // the decoders complain loudly about garbage
  std::mt19937_64 rng(GetParam());
  auto event = std::make_unique<QXEvent>();
  // Random bytes over the whole value area once, then a fresh prefix and
  // tail per event: lengths and counts that point anywhere are the point.
  for (std::size_t i = 0; i < sizeof(event->data); i += 8) {
    const std::uint64_t r = rng();
    std::memcpy(event->data + i, &r, 8);
  }
  const auto table = valueTypeTable();
  std::uniform_int_distribution<std::size_t> pickType(0, table.size());
  std::uniform_int_distribution<int> pickFlags(0, 15);
  const char* paths[] = {"/dev1/demods/0/sample", "/DEV1/DEMODS/0/SAMPLE", "/dev2/x", ""};

  std::shared_ptr<QxNode> node;
  for (int it = 0; it < kIterations; ++it) {
    for (std::size_t i = 0; i < kRandomPrefix; i += 8) {
      const std::uint64_t r = rng();
      std::memcpy(event->data + i, &r, 8);
    }
    for (std::size_t i = sizeof(event->data) - kRandomPrefix; i < sizeof(event->data); i += 8) {
      const std::uint64_t r = rng();
      std::memcpy(event->data + i, &r, 8);
    }
    const std::size_t t = pickType(rng);
    event->valueType = t < table.size() ? table[t].code : static_cast<std::uint32_t>(rng());
    switch (rng() % 4) {
      case 0: event->count = 0; break;
      case 1: event->count = static_cast<std::uint32_t>(rng() % 8); break;
      case 2: event->count = static_cast<std::uint32_t>(rng() % 200000); break;
      default: event->count = static_cast<std::uint32_t>(rng()); break;
    }
    // Paths without terminator as well as proper ones.
    if (rng() % 8 == 0) {
      std::memset(event->path, 'A', sizeof(event->path));
    } else {
      std::memset(event->path, 0, sizeof(event->path));
      std::strcpy(event->path, paths[rng() % 4]);
    }
    event->value.untyped = event->data;

    try {
      if (!node || rng() % 4 == 0) {
        node = makeNodeForEvent(*event, static_cast<int>(rng() % 7));
        const int flags = pickFlags(rng);
        node->setFill(flags & 1);
        node->setThrow(flags & 4);
        node->setDetect(flags & 8);
        node->setEquisampled(rng() % 2 == 0);
      }
      node->appendData(*event);
      if (rng() % 16 == 0) node->growBy(1);
      if (rng() % 32 == 0 && node->chunkCount() > 1) node->shiftBuffer();
      if (rng() % 64 == 0) node->clearLastBuffer();
    } catch (const QXException&) {
      // unknown types, foreign paths, sample loss, malformed records
    }
    // Whatever was appended can be copied and read back.
    if (node && rng() % 64 == 0) {
      auto copy = node->makeLastChunkCopy();
      EXPECT_EQ(copy->chunkCount(), node->chunkCount() == 0 ? 0u : 1u);
    }
    if (node && node->chunkCount() > 8) node->resize(2);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EventFuzz, ::testing::Values(1u, 2u, 3u, 4u), test::CaseName{"Seed"});

}  // namespace
}  // namespace qorvex
