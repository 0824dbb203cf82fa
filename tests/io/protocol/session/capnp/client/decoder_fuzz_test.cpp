// Arbitrary flat messages (random bytes, and valid values with bytes changed)
// fed to the decoders, the event fillers, the owned copy, the fair queue and
// the descriptor conversion under the reader limits: each one either works or
// throws one of our or kj's exceptions.
#include "io/protocol/capnp/common/banners.hpp"
#include "io/protocol/capnp/orchestrator/kernel_descriptor.hpp"
#include "io/protocol/session/capnp/client/capnp_lazy_node_event.hpp"
#include "io/protocol/session/capnp/client/event_filler.hpp"
#include "io/protocol/session/client-async/fair_queue.hpp"
#include "utils/exception/qx_exception.hpp"

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>
#include <kj/async-io.h>

#include <memory>
#include <random>
#include <vector>

namespace qorvex {
namespace {

using namespace std::chrono_literals;

// A valid value message of a member chosen by `kind`, as words.
kj::Array<capnp::word> validValue(int kind, std::mt19937& random) {
  capnp::MallocMessageBuilder message;
  auto v = message.initRoot<qorvex_capnp::AnnotatedValue>();
  v.initMetadata().setPath("/dev1/demods/0/sample");
  v.getMetadata().setTimestamp(random());
  auto value = v.initValue();
  switch (kind % 5) {
    case 0: value.setDouble(1.5); break;
    case 1: value.setInt64(-3); break;
    case 2: value.initComplex().setImag(2); break;
    case 3: value.setString("text of a node"); break;
    default: {
      auto d = value.initVectorData();
      d.setVectorElementType(static_cast<std::uint8_t>(random() % 12));
      d.setData(kj::heapArray<kj::byte>(40 + random() % 60).asPtr());
    }
  }
  return capnp::messageToFlatArray(message);
}

kj::Array<capnp::word> fuzzedWords(int round, std::mt19937& random) {
  if (round % 2 == 0) {
    auto words = kj::heapArray<capnp::word>(1 + random() % 64);
    auto bytes = words.asBytes();
    for (auto& b : bytes) b = static_cast<kj::byte>(random());
    // A segment table of one segment of the remaining words, so that the
    // reader looks inside instead of refusing the header at once.
    if (round % 4 == 0 && words.size() > 1) {
      const std::uint32_t header[2] = {0, static_cast<std::uint32_t>(words.size() - 1)};
      std::memcpy(bytes.begin(), header, sizeof(header));
    }
    return words;
  }
  auto words = validValue(round / 2, random);
  auto bytes = words.asBytes();
  for (int flips = 1 + static_cast<int>(random() % 6); flips > 0; --flips)
    bytes[8 + random() % (bytes.size() - 8)] = static_cast<kj::byte>(random());
  return words;
}

template <typename F>
void survives(F&& f) {
  try {
    f();
  } catch (const QXException&) {
  } catch (const kj::Exception&) {
  }
}

TEST(DecoderFuzz, ArbitraryMessagesAreDecodedOrRefused) {
  std::mt19937 random(20261214);
  kj::AsyncIoContext io = kj::setupAsyncIo();
  auto queue = std::make_unique<FairQueue>(io.provider->getTimer(), 1u << 20);
  auto event = std::make_unique<QXEvent>();
  const capnp::ReaderOptions limits = kernelReaderOptions();
  for (int round = 0; round < 4000; ++round) {
    const auto words = fuzzedWords(round, random);
    survives([&] {
      capnp::FlatArrayMessageReader message(words, limits);
      const auto value = message.getRoot<qorvex_capnp::AnnotatedValue>();
      survives([&] {
        StreamValueView view(value);
        checkFillable(view);
        while (!view.fullyDelivered()) fillEventFromValue(view, *event);
      });
      survives([&] {
        OwnedStreamValue copy(value);
        (void)copy.payloadSize();
      });
      survives([&] { queue->push(value); });
      survives([&] { queue->populate(*event, 0ms).wait(io.waitScope); });
      survives([&] { (void)readTimedDouble(value); });
      survives([&] { (void)fromCapnp(message.getRoot<qorvex_capnp::KernelDescriptor>()); });
      survives([&] {
        auto events = lazilyConvertResponse(message.getRoot<qorvex_capnp::Session::GetValuesResults>());
        for (auto& e : events) survives([&] { e->fillEvent(*event); });
      });
    });
  }
  queue.reset();
  SUCCEED();
}

}  // namespace
}  // namespace qorvex
