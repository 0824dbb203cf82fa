// Binmsg client throughput and latency, each beside a baseline measured in
// the same run over the same loopback:
//  - frame decoding of a receive buffer vs. memcpy of the same bytes;
//  - getDouble round trips to the simulated server vs. a raw TCP ping-pong
//    of the same frame sizes, and with the reply wait cut into interruptible
//    slices vs. one uncut wait;
//  - poll of a demodulator stream vs. raw TCP receive of the same bytes;
//  - vector upload to the simulated server vs. a raw TCP send of the same bytes;
//  - a set while thousands of unpolled updates wait vs. the same set unsubscribed.
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/binmsg/server/frame_reader.hpp"
#include "threading/interrupt_check.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#if __has_include("simserver/sim_server.hpp")
#include "simserver/sim_server.hpp"
#define QORVEX_BENCH_SIMSERVER 1
#endif

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace qorvex;
using boost::asio::ip::tcp;

constexpr std::size_t kSamplesPerFrame = 64;
constexpr std::size_t kDemodSampleSize = 64;

std::vector<std::uint8_t> demodFrame() {
  std::vector<std::uint8_t> body;
  binmsg::appendU16(body, 3);
  binmsg::appendU32(body, kSamplesPerFrame);
  appendStringToMessage(body, "/dev1/demods/0/sample");
  body.resize(body.size() + kSamplesPerFrame * kDemodSampleSize, 0x11);
  std::vector<std::uint8_t> frame;
  binmsg::appendHeader(frame, {kMsgNodeData, static_cast<std::uint32_t>(body.size() + 12), 0});
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::vector<std::uint8_t> receiveBuffer() {
  const auto frame = demodFrame();
  std::vector<std::uint8_t> buffer;
  while (buffer.size() + frame.size() <= (1u << 20)) buffer.insert(buffer.end(), frame.begin(), frame.end());
  return buffer;
}

void BM_FrameDecode(benchmark::State& state) {
  const auto buffer = receiveBuffer();
  FrameReader reader;
  ReceiveQueue queue;
  for (auto _ : state) {
    std::size_t pos = 0;
    reader.parse(0, buffer.data(), pos, buffer.size(), queue);
    reader.takeBufferReferenced();
    for (auto& f : queue) {
      BodyReader r(f.data, f.length);
      benchmark::DoNotOptimize(r.u16());
      f.consume();
    }
    queue.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_FrameDecode);

void BM_FrameDecodeBaselineMemcpy(benchmark::State& state) {
  const auto buffer = receiveBuffer();
  std::vector<std::uint8_t> target(buffer.size());
  for (auto _ : state) {
    std::memcpy(target.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_FrameDecodeBaselineMemcpy);

// A peer on 127.0.0.1 that answers the binmsg hello, then runs `serve` on
// its accepted socket in its own thread.
class LoopbackPeer {
public:
  template <typename Serve>
  LoopbackPeer(bool binmsgHello, Serve serve) : acceptor_(context_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, binmsgHello, serve] {
      tcp::socket socket(context_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      socket.set_option(tcp::no_delay(true));
      if (binmsgHello) {
        const std::string hello = "qxDataServer V23.02 revision 230241338\n";
        boost::asio::write(socket, boost::asio::buffer(hello), ec);
        char c = 0;
        while (!ec && c != '\n') boost::asio::read(socket, boost::asio::buffer(&c, 1), ec);
        std::vector<std::uint8_t> ack;
        binmsg::appendHeader(ack, {kMsgHelloAck, 12, 0});
        boost::asio::write(socket, boost::asio::buffer(ack), ec);
      }
      serve(socket, stop_);
    });
  }
  ~LoopbackPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }

private:
  boost::asio::io_context context_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void blast(tcp::socket& socket, const std::atomic<bool>& stop) {
  const auto buffer = receiveBuffer();
  boost::system::error_code ec;
  while (!stop && !ec) boost::asio::write(socket, boost::asio::buffer(buffer), ec);
}

void BM_PollDemodStream(benchmark::State& state) {
  LoopbackPeer peer(true, blast);
  BinmsgConnection connection;
  connection.connect("127.0.0.1", peer.port(), 6);
  auto event = std::make_unique<QXEvent>();
  std::uint64_t samples = 0;
  for (auto _ : state) {
    connection.poll(*event, 1000);
    samples += event->count;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(samples * kDemodSampleSize));
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  connection.disconnect();
}
BENCHMARK(BM_PollDemodStream)->UseRealTime();

void BM_PollDemodStreamBaselineRawTcp(benchmark::State& state) {
  LoopbackPeer peer(false, blast);
  boost::asio::io_context context;
  tcp::socket socket(context);
  socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), peer.port()));
  const std::size_t frameSize = demodFrame().size();
  std::vector<std::uint8_t> frame(frameSize);
  for (auto _ : state) {
    boost::asio::read(socket, boost::asio::buffer(frame));
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSamplesPerFrame * kDemodSampleSize));
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kSamplesPerFrame), benchmark::Counter::kIsRate);
  socket.close();
}
BENCHMARK(BM_PollDemodStreamBaselineRawTcp)->UseRealTime();

// Request and reply sizes of a getDouble of the path below.
const std::string kGetPath = "/dev2345/system/sim/double";
std::size_t getRequestSize() { return 12 + 2 + kGetPath.size(); }
std::size_t getReplySize() { return (12 + 4) + (12 + 2 + 4 + 2 + kGetPath.size() + 8); }

void BM_GetRoundTripBaselineRawTcp(benchmark::State& state) {
  LoopbackPeer peer(false, [](tcp::socket& socket, const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> request(getRequestSize()), reply(getReplySize(), 0);
    boost::system::error_code ec;
    while (!stop && !ec) {
      boost::asio::read(socket, boost::asio::buffer(request), ec);
      if (!ec) boost::asio::write(socket, boost::asio::buffer(reply), ec);
    }
  });
  boost::asio::io_context context;
  tcp::socket socket(context);
  socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), peer.port()));
  socket.set_option(tcp::no_delay(true));
  std::vector<std::uint8_t> request(getRequestSize(), 0), reply(getReplySize());
  for (auto _ : state) {
    boost::asio::write(socket, boost::asio::buffer(request));
    boost::asio::read(socket, boost::asio::buffer(reply));
  }
  socket.close();
}
BENCHMARK(BM_GetRoundTripBaselineRawTcp)->UseRealTime();

// A minimal binmsg peer that answers gets and acknowledges vector blocks, so
// that the client's own share of a round trip shows beside the raw baseline.
// It reads as the raw peer does, one receive per request where the request
// came whole, so that the peers' costs do not differ; the answers to the
// requests of one receive leave in one write, as a server's would.
void answerRequests(tcp::socket& socket, const std::atomic<bool>& stop) {
  std::vector<std::uint8_t> pending(1 << 20), body, reply;
  std::size_t start = 0, end = 0;  // unread bytes of `pending`
  boost::system::error_code ec;
  // The next whole frame of the stream: its header, its body into `body`.
  auto nextFrame = [&](binmsg::FrameHeader& h) {
    while (end - start < 12 || end - start < binmsg::decodeHeader(pending.data() + start).length) {
      if (end - start >= 12 && binmsg::decodeHeader(pending.data() + start).length < 12) return false;
      if (start > 0) {
        std::memmove(pending.data(), pending.data() + start, end - start);
        end -= start;
        start = 0;
      }
      if (end == pending.size()) pending.resize(pending.size() * 2);
      end += socket.read_some(boost::asio::buffer(pending.data() + end, pending.size() - end), ec);
      if (ec) return false;
    }
    h = binmsg::decodeHeader(pending.data() + start);
    body.assign(pending.begin() + static_cast<std::ptrdiff_t>(start + 12),
                pending.begin() + static_cast<std::ptrdiff_t>(start + h.length));
    start += h.length;
    return true;
  };
  auto wholeFrameBuffered = [&] {
    return end - start >= 12 && end - start >= binmsg::decodeHeader(pending.data() + start).length;
  };
  while (!stop && !ec) {
    binmsg::FrameHeader h{};
    if (!nextFrame(h)) return;
    if (h.type == kMsgGet) {
      binmsg::appendHeader(reply, {kMsgGetStatus, 16, h.reference});
      binmsg::appendU32(reply, 1);
      std::vector<std::uint8_t> value;
      binmsg::appendU16(value, 1);
      binmsg::appendU32(value, 1);
      value.insert(value.end(), body.begin(), body.end());
      binmsg::appendF64(value, 1.5);
      binmsg::appendHeader(reply, {kMsgNodeData, static_cast<std::uint32_t>(12 + value.size()), h.reference});
      reply.insert(reply.end(), value.begin(), value.end());
    } else if (h.type == kMsgVectorBlock) {
      binmsg::appendHeader(reply, {kMsgVectorBlockAck, 12, h.reference});
    }
    if (!reply.empty() && !wholeFrameBuffered()) {
      boost::asio::write(socket, boost::asio::buffer(reply), ec);
      reply.clear();
    }
  }
}

void BM_GetRoundTripMinimalPeer(benchmark::State& state) {
  LoopbackPeer peer(true, answerRequests);
  BinmsgConnection connection;
  connection.connect("127.0.0.1", peer.port(), 6);
  const NodePath path(kGetPath);
  for (auto _ : state) benchmark::DoNotOptimize(connection.getDoubleData(path));
  connection.disconnect();
}
BENCHMARK(BM_GetRoundTripMinimalPeer)->UseRealTime();

void BM_VectorUploadBaselineRawTcp(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 8;
  LoopbackPeer peer(false, [bytes](tcp::socket& socket, const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> sink(bytes);
    boost::system::error_code ec;
    while (!stop && !ec) {
      boost::asio::read(socket, boost::asio::buffer(sink), ec);
      if (!ec) boost::asio::write(socket, boost::asio::buffer(sink.data(), 1), ec);
    }
  });
  boost::asio::io_context context;
  tcp::socket socket(context);
  socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), peer.port()));
  std::vector<std::uint8_t> data(bytes, 1);
  std::uint8_t ack;
  for (auto _ : state) {
    boost::asio::write(socket, boost::asio::buffer(data));
    boost::asio::read(socket, boost::asio::buffer(&ack, 1));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  socket.close();
}
BENCHMARK(BM_VectorUploadBaselineRawTcp)->Arg(1 << 17)->UseRealTime();

void BM_VectorUploadMinimalPeer(benchmark::State& state) {
  LoopbackPeer peer(true, answerRequests);
  BinmsgConnection connection;
  connection.connect("127.0.0.1", peer.port(), 6);
  std::vector<double> wave(static_cast<std::size_t>(state.range(0)), 0.5);
  const NodePath path("/dev2345/awgs/0/waveform/waves/0");
  for (auto _ : state) connection.setVector(path, wave.data(), 5, wave.size(), SetValueMode::normal);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wave.size() * 8));
  connection.disconnect();
}
BENCHMARK(BM_VectorUploadMinimalPeer)->Arg(1 << 17)->UseRealTime();

#ifdef QORVEX_BENCH_SIMSERVER
struct SimServerFixture {
  SimServerFixture() {
    simserver::ServerOptions options;
    options.speed = 0;
    // A ring of requests, as the server program keeps: an unbounded journal
    // would time its own growth over a thousand blocks per upload.
    options.journalCapacity = 4096;
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    connection.connect("127.0.0.1", server->port(), 6);
  }
  std::unique_ptr<simserver::SimServer> server;
  BinmsgConnection connection;
};

void BM_GetRoundTrip(benchmark::State& state) {
  SimServerFixture sim;
  const NodePath path(kGetPath);
  for (auto _ : state) benchmark::DoNotOptimize(sim.connection.getDoubleData(path));
}
BENCHMARK(BM_GetRoundTrip)->UseRealTime();

// The same round trip with an interrupt check installed (as the Python face
// does): the reply wait is cut into slices that ask it. The check reads a
// flag, as an interpreter's signal check does.
std::atomic<bool> interruptWanted{false};
bool benchInterruptCheck() { return interruptWanted.load(std::memory_order_relaxed); }

void BM_GetRoundTripSlicedWait(benchmark::State& state) {
  threading::setInterruptCheck(&benchInterruptCheck);
  {
    SimServerFixture sim;
    const NodePath path(kGetPath);
    for (auto _ : state) benchmark::DoNotOptimize(sim.connection.getDoubleData(path));
  }
  threading::setInterruptCheck(nullptr);
}
BENCHMARK(BM_GetRoundTripSlicedWait)->UseRealTime();

void BM_VectorUpload(benchmark::State& state) {
  SimServerFixture sim;
  std::vector<double> wave(static_cast<std::size_t>(state.range(0)), 0.5);
  const NodePath path("/dev2345/awgs/0/waveform/waves/0");
  for (auto _ : state) sim.connection.setVector(path, wave.data(), 5, wave.size(), SetValueMode::normal);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wave.size() * 8));
}
BENCHMARK(BM_VectorUpload)->Arg(1 << 17)->UseRealTime();

// A set of a subscribed node that is never polled: each set leaves one more
// update waiting in the receive queue, and the set's cost must not grow with
// them. The first argument is the number of updates queued before the timed
// sets (each of which adds one); the baseline is the same set unsubscribed.
constexpr int kSetsTimed = 2000;

void setWithQueuedUpdates(benchmark::State& state, bool subscribed) {
  SimServerFixture sim;
  sim.connection.setReceiveQueueLimit(ReceiveQueueBound::kLargestLimitBytes);
  const NodePath path(kGetPath);
  if (subscribed) sim.connection.subscribe(path);
  double value = 0;
  for (std::int64_t i = 0; i < state.range(0); ++i) sim.connection.setDoubleData(path, ++value, SetValueMode::normal);
  const std::size_t before = sim.connection.receiveQueueSize();
  for (auto _ : state) benchmark::DoNotOptimize(sim.connection.setDoubleData(path, ++value, SetValueMode::normal));
  state.counters["queued"] = static_cast<double>(before);
  state.counters["dropped"] = static_cast<double>(sim.connection.receiveQueueBound().droppedFrames());
}

void BM_SetWithQueuedUpdates(benchmark::State& state) { setWithQueuedUpdates(state, true); }
BENCHMARK(BM_SetWithQueuedUpdates)->Arg(0)->Arg(10000)->Arg(40000)->Iterations(kSetsTimed)->UseRealTime();

void BM_SetWithQueuedUpdatesBaselineUnsubscribed(benchmark::State& state) { setWithQueuedUpdates(state, false); }
BENCHMARK(BM_SetWithQueuedUpdatesBaselineUnsubscribed)->Arg(0)->Iterations(kSetsTimed)->UseRealTime();
#endif

}  // namespace
