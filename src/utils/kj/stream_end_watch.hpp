#pragma once
// Tells how the peer ended a stream of Cap'n Proto messages, from what the
// message reader took out of it: an orderly close between two messages, a
// close in the middle of one, a reset or another failure. The RPC layer only
// says that the connection is gone; a user asking why the data stopped needs
// the how.
#include <kj/common.h>
#include <kj/exception.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qorvex::kj_asio {

class StreamEndWatch {
public:
  // Bytes handed to the reader, in stream order.
  void delivered(const kj::byte* bytes, std::size_t size);
  // The stream gave fewer bytes than the reader needed: the peer closed it.
  void endOfStream();
  void failed(const kj::Exception& e);

  // How it ended, told of `peer` ("the kernel"): "the kernel closed it",
  // "the kernel closed it in the middle of a message", "the kernel reset it"
  // or "the connection failed: ..."; empty while the stream is open.
  std::string endText(const std::string& peer) const;

private:
  enum class End { open, closed, closedInMessage, reset, failed };
  static constexpr std::size_t kMaxTrackedSegments = 512;

  bool atMessageBoundary() const { return header_ == 0 && bodyLeft_ == 0; }

  // The segment table of the message being read: its bytes so far, and how
  // many it has once its segment count is known (0 before).
  std::uint8_t table_[8 + 4 * kMaxTrackedSegments] = {};
  std::size_t header_ = 0;
  std::size_t tableSize_ = 0;
  std::size_t segments_ = 0;
  std::uint64_t bodyLeft_ = 0;
  // Past a table this follower does not take apart, the framing is unknown
  // and an end is told as a plain close.
  bool lost_ = false;
  End end_ = End::open;
  std::string failure_;
};

}  // namespace qorvex::kj_asio
