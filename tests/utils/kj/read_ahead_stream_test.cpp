// The read-ahead stream hands out exactly the bytes of the stream it wraps,
// in order, honouring every read's minimum and maximum, whatever the sizes
// the writer sent in and the reader asks for.
#include "utils/kj/read_ahead_stream.hpp"

#include "utils/kj/thread_local_execution_context.hpp"

#include <gtest/gtest.h>
#include <kj/async-io.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace qorvex::kj_asio {
namespace {

class ReadAheadStreamTest : public ::testing::Test {
protected:
  ~ReadAheadStreamTest() noexcept override {}

  // Sends `data` in random pieces, then ends the stream; reads it back with
  // random minimum and maximum sizes and checks every read.
  void roundTrip(const std::vector<kj::byte>& data, std::mt19937& random) {
    Ends ends = connection();
    ReadAheadStream reader(kj::mv(ends.reader));
    kj::Own<kj::AsyncIoStream> writer = kj::mv(ends.writer);
    std::uniform_int_distribution<std::size_t> piece(1, 3 * ReadAheadStream::kBufferSize);
    kj::Promise<void> writing = kj::READY_NOW;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min(piece(random), data.size() - at);
      writing = writing.then([&writer, &data, at, n] { return writer->write(data.data() + at, n); });
      at += n;
    }
    writing = writing.then([&writer] { writer->shutdownWrite(); }).eagerlyEvaluate(nullptr);

    std::vector<kj::byte> received;
    std::uniform_int_distribution<int> shape(0, 3);
    while (received.size() < data.size()) {
      // Header-sized, body-sized, buffer-sized and larger reads, as a message
      // reader and a bulk reader make them.
      std::size_t maxBytes = 0;
      switch (shape(random)) {
        case 0: maxBytes = 8; break;
        case 1: maxBytes = std::uniform_int_distribution<std::size_t>(1, 600)(random); break;
        case 2: maxBytes = ReadAheadStream::kBufferSize; break;
        default: maxBytes = std::uniform_int_distribution<std::size_t>(1, 4 * ReadAheadStream::kBufferSize)(random);
      }
      const std::size_t minBytes = std::uniform_int_distribution<std::size_t>(0, maxBytes)(random);
      std::vector<kj::byte> chunk(maxBytes);
      const std::size_t n = within(reader.tryRead(chunk.data(), minBytes, maxBytes));
      ASSERT_LE(n, maxBytes);
      received.insert(received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
      if (n < minBytes) break;  // the stream ended early
    }
    EXPECT_EQ(received, data);
    std::array<kj::byte, 1> probe{};
    EXPECT_EQ(within(reader.tryRead(probe.data(), 1, 1)), 0u);  // then the end
    within(kj::mv(writing));
  }

  // Waits at most 10 s: a read that never completes fails the test.
  template <typename T>
  T within(kj::Promise<T> promise) {
    return promise
        .exclusiveJoin(context->timer().afterDelay(10 * kj::SECONDS).then([]() -> T {
          ADD_FAILURE() << "a read did not complete";
          return T();
        }))
        .wait(context->waitScope());
  }

  // The two ends of one TCP connection on 127.0.0.1.
  struct Ends {
    kj::Own<kj::AsyncIoStream> reader;
    kj::Own<kj::AsyncIoStream> writer;
  };
  Ends connection() {
    auto listener = within(context->network().parseAddress("127.0.0.1", 0))->listen();
    auto address = within(context->network().parseAddress("127.0.0.1", listener->getPort()));
    auto accepted = listener->accept();
    Ends ends;
    ends.writer = within(address->connect());
    ends.reader = within(kj::mv(accepted));
    return ends;
  }

  kj::Own<ThreadLocalExecutionContext> context = ThreadLocalExecutionContext::getOrCreate();
};

TEST_F(ReadAheadStreamTest, RandomWritesAndReadsGiveTheSameBytes) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 60; ++round) {
    std::vector<kj::byte> data(std::uniform_int_distribution<std::size_t>(0, 100000)(random));
    for (auto& b : data) b = static_cast<kj::byte>(random());
    roundTrip(data, random);
    if (HasFailure()) FAIL() << "round " << round;
  }
}

// Counts the reads that reach the stream it wraps.
class CountingStream final : public kj::AsyncIoStream {
public:
  CountingStream(kj::Own<kj::AsyncIoStream> inner, int& reads) : inner_(kj::mv(inner)), reads_(reads) {}
  kj::Promise<std::size_t> tryRead(void* buffer, std::size_t minBytes, std::size_t maxBytes) override {
    ++reads_;
    return inner_->tryRead(buffer, minBytes, maxBytes);
  }
  kj::Promise<void> write(const void* buffer, std::size_t size) override { return inner_->write(buffer, size); }
  kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override {
    return inner_->write(pieces);
  }
  kj::Promise<void> whenWriteDisconnected() override { return inner_->whenWriteDisconnected(); }
  void shutdownWrite() override { inner_->shutdownWrite(); }

private:
  kj::Own<kj::AsyncIoStream> inner_;
  int& reads_;
};

TEST_F(ReadAheadStreamTest, OneReadOfTheSocketServesAHeaderAndItsBody) {
  Ends ends = connection();
  int reads = 0;
  ReadAheadStream reader(kj::heap<CountingStream>(kj::mv(ends.reader), reads));
  const std::string sent = "headerXXthe body of the message";
  within(ends.writer->write(sent.data(), sent.size()));
  std::string header(8, '\0');
  ASSERT_EQ(within(reader.tryRead(header.data(), 8, 8)), 8u);
  EXPECT_EQ(header, "headerXX");
  std::string body(sent.size() - 8, '\0');
  ASSERT_EQ(within(reader.tryRead(body.data(), body.size(), body.size())), body.size());
  EXPECT_EQ(body, "the body of the message");
  EXPECT_EQ(reads, 1);
  // A read as large as the buffer skips it.
  std::vector<char> bulk(ReadAheadStream::kBufferSize);
  within(ends.writer->write(bulk.data(), bulk.size()));
  ASSERT_EQ(within(reader.tryRead(bulk.data(), bulk.size(), bulk.size())), bulk.size());
  ends.writer->shutdownWrite();
  char end = 0;
  EXPECT_EQ(within(reader.tryRead(&end, 1, 1)), 0u);
}

}  // namespace
}  // namespace qorvex::kj_asio
