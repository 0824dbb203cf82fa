// Random, mutated and truncated input must neither crash nor hang the server:
// it answers with error frames or closes that one connection.
#include <random>

#include "server_fixture.hpp"
#include "simserver/client_handler.hpp"
#include "simserver/frame.hpp"

namespace qorvex::simserver::test {
namespace {

class CapturingOutbox : public Outbox {
public:
  void send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds, std::size_t) override {
    if (!closed) out.insert(out.end(), bytes.begin(), bytes.end());
  }
  void close(bool) override { closed = true; }
  std::size_t pendingBytes() const override { return 0; }
  Bytes out;
  bool closed = false;
};

// Valid requests of every kind, the seeds of the mutations.
std::vector<Bytes> seedRequests() {
  auto f = [](std::uint16_t type, std::uint16_t ref, const Bytes& body = {}) { return RawClient::frame(type, ref, body); };
  const std::string p = "/dev2345/system/sim/double";
  return {
      f(2, 1, Body().str("/dev2345").u32(7)),
      f(35, 2, Body().str("/dev2345/oscs").u32(0)),
      f(4, 3, Body().str(p)),
      f(5, 4, Body().str("/dev2345/demods/0/sample")),
      f(8, 5, Body().str(p).f64(1.5)),
      f(7, 6, Body().str("/dev2345/system/sim/integer").i64(-3)),
      f(9, 7, Body().str("/dev2345/system/sim/keyword").arr("off")),
      f(48, 8, Body().str("/dev2345/system/sim/complex").f64(1).f64(2)),
      f(11, 9, Body().str("/dev2345/demods/*/sample")),
      f(13, 10, Body().str("/dev2345")),
      f(28, 0, Body().str("/dev2345/dios/0/input").u32(3)),
      f(30, 0, Body().str(p).u32(4)),
      f(22, 11, Body().str("DEV2345").str("1GbE").str("")),
      f(24, 12, Body().str("DEV2345")),
      f(26, 13),
      f(31, 14, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(4).u64(0).u32(2).u8(1).u16(1).u16(2)),
      f(31, 14, Body().str("/dev2345/awgs/0/waveform/waves/0").u64(4).u64(2).u32(2).u8(1).u16(3).u16(4)),
      f(37, 15, Body().str("/dev2345/system/sim,/qx").u32(8)),
      f(40, 16, Body().u32(1).u16(15)),
      f(50, 0, Body().u8(0)),
      f(50, 17, Body().u8(1)),
      f(52, 0),
      f(53, 18, Body().u64(60)),
      f(17, 19),
      f(4, 20, Body().str("/dev4567/demods/0/sample")),
      f(5, 21, Body().str("/dev4567/demods/1/sample")),
      f(11, 22, Body().str("/dev4567/demods/*/sample")),
  };
}

// Every frame the server wrote has a sane header and a complete body.
void expectWellFormed(const Bytes& out) {
  std::size_t at = 0;
  while (at < out.size()) {
    ASSERT_GE(out.size() - at, 12u);
    std::uint32_t length = out[at + 4] | out[at + 5] << 8 | out[at + 6] << 16 | static_cast<std::uint32_t>(out[at + 7]) << 24;
    ASSERT_GE(length, 12u);
    ASSERT_LE(length, out.size() - at);
    at += length;
  }
}

// The default devices and a Brisk lock-in, whose demodulators answer with vectors.
ModelOptions fuzzModel() {
  ModelOptions o;
  o.devices = defaultDevices(false);
  o.devices.push_back(makeDevice("BriskLI", "dev4567"));
  return o;
}

TEST(HandlerFuzzTest, MutatedAndRandomFramesAreAnsweredOrRefused) {
  ServerModel model(fuzzModel());
  Journal journal;
  FaultPlan faults;
  auto seeds = seedRequests();
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    CapturingOutbox out;
    ClientHandler handler(1, model, journal, faults, out);
    std::string hello = "proto bin v4 r386048378\n";
    handler.receive(Bytes(hello.begin(), hello.end()));
    out.out.clear();
    Bytes stream;
    int frames = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < frames; ++i) {
      Bytes f;
      switch (rng() % 4) {
        case 0: {  // random bytes of a random length
          f.resize(rng() % 64);
          for (auto& b : f) b = static_cast<std::uint8_t>(rng());
          break;
        }
        case 1: {  // a valid request with flipped bytes
          f = seeds[rng() % seeds.size()];
          for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) f[rng() % f.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
          break;
        }
        case 2: {  // a valid request whose body is cut, length field kept consistent
          f = seeds[rng() % seeds.size()];
          std::size_t cut = 12 + rng() % (f.size() - 11);
          f.resize(cut);
          std::uint32_t len = static_cast<std::uint32_t>(cut);
          for (int k = 0; k < 4; ++k) f[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(len >> (8 * k));
          break;
        }
        default:  // a random type with a random body
          Body b;
          for (std::size_t k = 0, n = rng() % 40; k < n; ++k) b.u8(static_cast<std::uint8_t>(rng()));
          f = RawClient::frame(static_cast<std::uint16_t>(rng() % 70), static_cast<std::uint16_t>(rng()), b);
          break;
      }
      stream.insert(stream.end(), f.begin(), f.end());
    }
    // Delivered in random pieces.
    std::size_t at = 0;
    while (at < stream.size() && !handler.finished()) {
      std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 50);
      handler.receive(std::span(stream).subspan(at, n));
      at += n;
    }
    expectWellFormed(out.out);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(HandlerFuzzTest, GarbageBeforeHelloOnlyClosesOnOverlongLines) {
  ServerModel model(ModelOptions{});
  Journal journal;
  FaultPlan faults;
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    CapturingOutbox out;
    ClientHandler handler(1, model, journal, faults, out);
    Bytes garbage(rng() % 3000);
    for (auto& b : garbage) b = static_cast<std::uint8_t>(rng());
    handler.receive(garbage);
    expectWellFormed(out.out);
    // Either still waiting for a line, refused with an error frame, or closed.
    EXPECT_TRUE(!handler.running() || !out.out.empty());
  }
}

TEST_F(ServerTest, RandomInputOverTcpLeavesTheServerServing) {
  std::mt19937 rng(99);
  auto seeds = seedRequests();
  for (int round = 0; round < 40; ++round) {
    auto c = connect();
    Bytes stream;
    for (int i = 0; i < 20; ++i) {
      Bytes f = seeds[rng() % seeds.size()];
      if (rng() % 2) f[rng() % f.size()] = static_cast<std::uint8_t>(rng());
      stream.insert(stream.end(), f.begin(), f.end());
    }
    stream.resize(stream.size() - rng() % 12);  // ends inside a frame
    try {
      c->sendRaw(stream);
    } catch (const std::exception&) {
      // The server may already have closed this connection.
    }
  }
  auto probe = connect();
  probe->send(4, 1, Body().str("/qx/clockbase"));
  probe->expect(6, 1);
  probe->expect(15, 1);
}

}  // namespace
}  // namespace qorvex::simserver::test
