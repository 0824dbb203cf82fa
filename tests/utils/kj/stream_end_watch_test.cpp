// The end of a Cap'n Proto stream is told apart by where it falls: between
// messages it is an orderly close, anywhere inside one (its segment table or
// its segments) a close in the middle of a message; a failed read names a
// reset or the failure. The messages are framed by the Cap'n Proto library.
#include "utils/kj/stream_end_watch.hpp"

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qorvex::kj_asio {
namespace {

// A message of one segment, or of several: a first segment of 8 words and
// fixed-size later ones make a list of 300 words spill over.
std::vector<kj::byte> framed(bool manySegments) {
  capnp::MallocMessageBuilder builder(manySegments ? 8 : 1024, manySegments ? capnp::AllocationStrategy::FIXED_SIZE
                                                      : capnp::AllocationStrategy::GROW_HEURISTICALLY);
  auto list = builder.initRoot<capnp::AnyPointer>().initAs<capnp::List<std::uint64_t>>(300);
  for (unsigned i = 0; i < list.size(); ++i) list.set(i, i * 7919u);
  EXPECT_EQ(builder.getSegmentsForOutput().size() > 1, manySegments);
  kj::Array<capnp::word> words = capnp::messageToFlatArray(builder);
  auto bytes = words.asBytes();
  return {bytes.begin(), bytes.end()};
}

// Hands `bytes` over in random pieces.
void deliver(StreamEndWatch& watch, const std::vector<kj::byte>& bytes, std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> piece(1, 64);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(piece(random), bytes.size() - at);
    watch.delivered(bytes.data() + at, n);
    at += n;
  }
}

TEST(StreamEndWatch, IsOpenUntilTheStreamEnds) {
  StreamEndWatch watch;
  EXPECT_EQ(watch.endText("the kernel"), "");
}

TEST(StreamEndWatch, AnEndBetweenMessagesIsAnOrderlyClose) {
  for (bool many : {false, true}) {
    std::mt19937 random(many ? 2 : 1);
    StreamEndWatch watch;
    watch.endOfStream();  // before any message
    EXPECT_EQ(watch.endText("the kernel"), "the kernel closed it");
    StreamEndWatch after;
    for (int i = 0; i < 3; ++i) deliver(after, framed(many), random);
    after.endOfStream();
    EXPECT_EQ(after.endText("the kernel"), "the kernel closed it") << "several segments: " << many;
  }
}

TEST(StreamEndWatch, AnEndInsideAMessageIsACloseInTheMiddleOfIt) {
  for (bool many : {false, true}) {
    const std::vector<kj::byte> message = framed(many);
    std::mt19937 random(3);
    // Every cut: in the segment count, the sizes, the padding, the segments.
    for (std::size_t cut = 1; cut < message.size(); ++cut) {
      StreamEndWatch watch;
      deliver(watch, framed(many), random);
      deliver(watch, std::vector<kj::byte>(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(cut)),
              random);
      watch.endOfStream();
      ASSERT_EQ(watch.endText("the kernel"), "the kernel closed it in the middle of a message")
          << "cut after " << cut << " of " << message.size() << " bytes, several segments: " << many;
    }
  }
}

TEST(StreamEndWatch, AFailedReadIsAResetOrTheFailure) {
  StreamEndWatch reset;
  reset.failed(KJ_EXCEPTION(DISCONNECTED, "recv(fd, buffer, 8192): Connection reset by peer"));
  EXPECT_EQ(reset.endText("the kernel"), "the kernel reset it");
  StreamEndWatch other;
  other.failed(KJ_EXCEPTION(FAILED, "read(): Input/output error"));
  EXPECT_EQ(other.endText("the kernel"), "the connection failed: read(): Input/output error");
  // The first end is the one told.
  other.endOfStream();
  EXPECT_EQ(other.endText("the kernel"), "the connection failed: read(): Input/output error");
}

}  // namespace
}  // namespace qorvex::kj_asio
