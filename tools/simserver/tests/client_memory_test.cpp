// What the server holds for its clients stays bounded and goes when they go:
// output for a client that does not read is capped (streams dropped, a
// client that never reads its replies closed), and the journal of a
// long-running server is a ring. Measured by the server's own accounting.
#include <sys/socket.h>

#include <chrono>

#include "server_fixture.hpp"

namespace qorvex::simserver::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCap = 1u << 20;

class ClientMemoryTest : public ServerTest {
protected:
  void SetUp() override {
    ServerOptions options;
    options.handler.maxPendingBytes = kCap;
    startServer(options);
  }
};

TEST_F(ClientMemoryTest, ClientThatNeverReadsItsRepliesIsClosedAndFreed) {
  auto c = connect();
  ASSERT_TRUE(server->waitForConnectionCount(1, 5s));
  // Requests with long replies (the whole tree of a device), never read:
  // far more than the socket buffers and the cap together.
  Bytes flood;
  for (int i = 0; i < 4000; ++i) {
    Bytes one = RawClient::frame(2, static_cast<std::uint16_t>(i + 1), Body().str("/dev2345").u32(3));
    flood.insert(flood.end(), one.begin(), one.end());
  }
  try {
    c->sendRaw(flood);
  } catch (const std::exception&) {
    // The server may hang up before it has read them all.
  }
  ASSERT_TRUE(server->journal().waitFor(
      [](const std::vector<JournalEntry>& e) {
        return std::any_of(e.begin(), e.end(), [](const JournalEntry& x) { return x.note == "closed: client does not read its replies"; });
      },
      10s));
  ASSERT_TRUE(server->waitForConnectionCount(0, 5s));
  EXPECT_EQ(server->bufferedBytes(), 0u);
  // One reply more than the cap at most was ever queued.
  EXPECT_LT(server->peakOutputBytes(), 2 * kCap);
}

TEST_F(ClientMemoryTest, StreamsToAClientThatDoesNotReadStopAtTheCapAndGoWithIt) {
  auto c = connect();
  c->send(8, 1, Body().str("/dev2345/demods/0/rate").f64(1e9));
  c->expect(10, 1), c->expect(15, 1);
  c->send(11, 2, Body().str("/dev2345/demods/0/sample"));
  c->expect(12, 2);
  // 9 MB of samples per step, not read: the socket buffers fill, then the
  // server's queue up to the cap, and the rest is dropped.
  std::size_t held = 0;
  for (int i = 0; i < 200 && held <= kCap / 4; ++i) {
    server->advance(0.01);
    held = server->bufferedBytes();
    ASSERT_LE(held, 2 * kCap) << "after step " << i;
  }
  EXPECT_GT(held, kCap / 4);
  EXPECT_LE(server->peakOutputBytes(), kCap);
  EXPECT_EQ(server->connectionCount(), 1u);  // dropped data, not a closed client
  // Its replies still fit behind the streamed data.
  c->send(17, 3);
  c->expect(18, 3);
  auto other = connect();  // the server goes on serving others
  other->send(26, 3);
  other->expect(27, 3);
  c.reset();
  ASSERT_TRUE(server->waitForConnectionCount(1, 5s));
  EXPECT_EQ(server->bufferedBytes(), 0u);
}

TEST_F(ServerTest, JournalOfALongRunningServerKeepsTheNewestEntries) {
  ServerOptions options;
  options.journalCapacity = 100;
  startServer(options);
  auto c = connect();
  for (std::uint16_t i = 1; i <= 1000; ++i) {
    c->send(4, i, Body().str("/dev2345/oscs/0/freq"));
    c->expect(6, i), c->expect(15, i);
  }
  c->send(9, 1001, Body().str("/dev2345/system/sim/string").arr(std::string(100000, 'a')));
  c->expect(10, 1001), c->expect(15, 1001);
  const auto entries = server->journal().entries();
  EXPECT_LE(entries.size(), 100u);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().reference, 1001);
  EXPECT_LE(entries.back().value.size(), 256u);  // a long value is cut short
  EXPECT_EQ(entries[entries.size() - 2].reference, 1000);
}

}  // namespace
}  // namespace qorvex::simserver::test
