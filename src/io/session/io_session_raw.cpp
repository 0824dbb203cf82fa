#include "io/session/io_session_raw.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "logging/logger.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/reply_wait.hpp"

#include <boost/exception/get_error_info.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <new>

namespace qorvex {

namespace {
constexpr const char* kHints =
    "Verify that:\n - Server is running;\n - Destination host is reachable;\n - Ports are open in firewalls;\n"
    " - Server OPEN mode is ON.";
}

IoSessionRaw::IoSessionRaw(const boost::asio::ip::tcp::endpoint& endpoint, std::chrono::milliseconds connectTimeout,
                           std::size_t receiveBuffers)
    : handle_(std::make_shared<HandleTcpIp>()),
      peerName_(endpoint.address().to_string() + ":" + std::to_string(endpoint.port())) {
  try {
    handle_->connect(endpoint, connectTimeout);
  } catch (const boost::system::system_error& e) {
    QX_LOG(error) << "System error " << e.code().category().name() << ":" << e.code().value() << " ("
                  << e.code().message() << ") encountered during connection. " << kHints;
    QX_THROW(QXSocketException(e.code().message()));
  } catch (const QXTimeoutException& e) {
    QX_LOG(error) << "An error encountered during connection. " << kHints;
    QX_THROW(ApiTimeoutException(PlainMessage{"Connection to " + peerName_ + " " + e.message() + "."}));
  } catch (const threading::WaitInterrupted&) {
    throw;
  } catch (...) {
    QX_LOG(error) << "An error encountered during connection. " << kHints;
    QX_THROW(QXSocketException());
  }
  current_ = std::make_unique<WriteBufferTcpIp>(handle_);
  inFlight_ = std::make_unique<WriteBufferTcpIp>(handle_);
  engine_ = std::make_unique<session_protocol::StateEngine>(handle_, receiveBuffers);
}

IoSessionRaw::~IoSessionRaw() {
  // Closing first ends a write still under way; its handler owns nothing
  // that is freed here.
  handle_->close();
  try {
    handle_->context().restart();
    handle_->context().poll();
  } catch (...) {
  }
}

template <typename Step>
decltype(auto) IoSessionRaw::guarded(Step&& step) {
  checkOpen();
  try {
    return step();
  } catch (const QXIOException& e) {
    const int* value = boost::get_error_info<TransferErrorValue>(e);
    if (!value) throw;
    const std::string reason = describeLostConnection(*value);
    closeAfterFailure(reason, e.message());
    QX_THROW(ApiConnectionException(PlainMessage{"Connection to " + peerName_ + " lost: " + reason + "."}));
  } catch (const QXException& e) {
    // The frame reader's corrupted-data error stands; once the framing is
    // lost the stream cannot go on, so the connection ends with it.
    if (reader_.framingLost() && isOpen()) closeAfterFailure("the server sent a corrupted data stream", e.message());
    throw;
  }
}

bool IoSessionRaw::isWriteUnderWay() const noexcept { return inFlight_->pending && !inFlight_->event().finished; }

void IoSessionRaw::closeAfterFailure(const std::string& reason, const std::string& detail) {
  QX_LOG(warning) << "Connection to " << peerName_ << " lost: " << reason << " (" << detail << ")";
  closedBecause_ = reason;
  handle_->close();
}

void IoSessionRaw::closeForWantOfMemory() noexcept {
  handle_->close();
  try {
    closeAfterFailure("no memory was left to take what the server sent", "out of memory");
  } catch (...) {
    // A reason that needs no memory of its own.
    closedBecause_.emplace("no memory");
  }
}

void IoSessionRaw::abandon(const std::string& reason) {
  if (isOpen()) closeAfterFailure(reason, "closed by the client");
}

bool IoSessionRaw::confirmOpen() {
  if (!isOpen()) return false;
  if (handle_->peerHasClosed()) closeAfterFailure("the server closed the connection", "seen before a connect");
  return isOpen();
}

void IoSessionRaw::checkOpen() const {
  if (closedBecause_)
    QX_THROW(ApiConnectionException(PlainMessage{"Not connected to the data server at " + peerName_ +
                                                 ": the connection was lost (" + *closedBecause_ +
                                                 "). Connect again to go on."}));
}

bool IoSessionRaw::readLine(std::string& line, std::chrono::milliseconds timeout) {
  return guarded([&] { return handle_->readLine(line, timeout); });
}

void IoSessionRaw::flushIfFull() {
  if (current_->count + 1 >= WriteBufferTcpIp::kMaxEntries || current_->totalBytes >= current_->capacity) write();
  if (current_->count >= WriteBufferTcpIp::kMaxEntries)
    QX_THROW(QXIOException("Transfer buffer is full. Check capacity before transferring data."));
}

void IoSessionRaw::appendRaw(const void* bytes, std::size_t length) {
  guarded([&] { flushIfFull(); });
  auto& entry = current_->nextEntry();
  binmsg::appendRawBytes(entry, bytes, length);
  current_->totalBytes += length;
  ++current_->count;
}

void IoSessionRaw::transfer(std::uint16_t type, std::uint16_t reference) {
  guarded([&] { flushIfFull(); });
  const binmsg::FrameHeader frameHeader{type, static_cast<std::uint32_t>(payload_.size() + 12), reference};
  // Small frames are copied together into one piece: a pipelined list of a
  // thousand requests leaves in one send instead of one per 32 frames, and
  // the server reads it as one block. Large bodies keep their own piece.
  const std::size_t frameBytes = binmsg::kHeaderSize + payload_.size();
  if (frameBytes <= kSmallFrameBytes) {
    std::vector<std::uint8_t>* piece = nullptr;
    if (current_->count > 0 && current_->entries[current_->count - 1].size() + frameBytes <= kJoinedPieceBytes)
      piece = &current_->entries[current_->count - 1];
    const bool fresh = piece == nullptr;
    if (fresh) piece = &current_->nextEntry();
    // Room first: a frame is in the buffer whole or not at all, even when
    // memory runs out.
    const std::size_t needed = piece->size() + frameBytes;
    if (piece->capacity() < needed) piece->reserve(std::max(needed, 2 * piece->capacity()));
    if (fresh) ++current_->count;
    binmsg::appendHeader(*piece, frameHeader);
    piece->insert(piece->end(), payload_.begin(), payload_.end());
    current_->totalBytes += frameBytes;
    payload_.clear();
    return;
  }
  auto& header = current_->nextEntry();
  binmsg::appendHeader(header, frameHeader);
  current_->totalBytes += binmsg::kHeaderSize;
  ++current_->count;
  if (payload_.empty()) return;
  auto& body = current_->nextEntry();
  body.swap(payload_);
  current_->totalBytes += body.size();
  ++current_->count;
  payload_.clear();
}

void IoSessionRaw::awaitInFlightWrite() {
  if (!writeWaitDrain_) return;
  // A server that stops reading stops the write: the caller may give up
  // between slices, as in every other wait.
  const auto slice = threading::interruptSlice(std::chrono::hours(1));
  auto nextLook = std::chrono::steady_clock::now() + slice;
  while (true) {
    const bool busy = guarded([&] {
      if (!isWriteUnderWay()) return false;
      handle_->runOneFor(std::chrono::milliseconds(1));
      return !inFlight_->event().finished;
    });
    if (!busy) return;
    checkWriteProgress();
    writeWaitDrain_();
    if (std::chrono::steady_clock::now() >= nextLook) {
      // Giving up leaves the write in flight: its bytes are the session's own
      // copy, so the rest of the frame follows with the next call's write.
      threading::throwIfInterruptRequested();
      nextLook = std::chrono::steady_clock::now() + slice;
    }
  }
}

void IoSessionRaw::checkWriteProgress() {
  if (!inFlight_->pending || inFlight_->event().finished) return;
  const auto now = std::chrono::steady_clock::now();
  if (inFlight_->event().bytes != takenAtProgress_) {
    takenAtProgress_ = inFlight_->event().bytes;
    progressAt_ = now;
  } else if (now - progressAt_ >= writeStallLimit_) {
    raiseWriteStalled(std::chrono::duration_cast<std::chrono::milliseconds>(now - progressAt_));
  }
}

void IoSessionRaw::endUnfinishedWrite(std::chrono::milliseconds waited) {
  if (isOpen() && isWriteUnderWay()) raiseWriteStalled(waited);
}

void IoSessionRaw::raiseWriteStalled(std::chrono::milliseconds waited) {
  // The frames after the bytes taken can never follow them: no later
  // request could be read by the server. Only a new connection goes on.
  closeAfterFailure("the server read nothing of a request for " + std::to_string(waited.count()) + " ms",
                    "a write made no progress");
  ApiTimeoutException timeout;
  timeout << WriteStallMs(waited.count());
  QX_THROW(timeout);
}

void IoSessionRaw::write() {
  if (current_->count == 0) return;
  awaitInFlightWrite();
  guarded([&] { waitAsync(*inFlight_, "Write"); });
  writtenBefore_ += inFlight_->event().bytes;
  inFlight_->reset();
  std::swap(current_, inFlight_);
  inFlight_->startWrite();
  takenAtProgress_ = inFlight_->event().bytes;
  progressAt_ = std::chrono::steady_clock::now();
  // The answer to what just left cannot be here yet: the next look at the
  // socket is left to the wait, which sees it arrive.
  skipNextReceive_ = true;
}

bool IoSessionRaw::isWriteBlocked() {
  // The I/O context is only asked while the buffer is full: a block that
  // still fits needs no look at the socket.
  const bool full = current_->count >= WriteBufferTcpIp::kMaxEntries - 1 || current_->totalBytes >= current_->capacity;
  if (!full) return false;
  guarded([&] { handle_->pollOnce(); });
  return inFlight_->pending && !inFlight_->event().finished;
}

void IoSessionRaw::waitForActivity(std::chrono::nanoseconds wanted) {
  skipNextReceive_ = false;
  // A long wait is cut into slices between which the caller may give up.
  const std::chrono::nanoseconds limit = threading::interruptSlice(wanted);
  guarded([&] {
    if (isWriteUnderWay()) {
      // A write the socket did not take at once goes on only inside the I/O
      // context: run it, in short slices so that arriving data is seen too.
      // Its callers come back every slice; the caller may give up in each.
      handle_->runOneFor(std::min<std::chrono::nanoseconds>(limit, std::chrono::milliseconds(1)));
      checkWriteProgress();
      if (isWriteUnderWay()) threading::throwIfInterruptRequested();
      return;
    }
    // The wait is itself the receive: the reply that ends it costs no
    // further look at the socket unless the receive filled its buffer.
    if (limit > std::chrono::nanoseconds::zero()) skipNextReceive_ = engine_->receiveWithin(limit);
  });
  if (limit < wanted) threading::throwIfInterruptRequested();
}

void IoSessionRaw::giveBack(std::uint16_t bufferId) {
  if (TemporaryBuffers::isTemporaryId(bufferId))
    reader_.temporaryBuffers().release(bufferId);
  else
    engine_->giveBack(bufferId);
}

void IoSessionRaw::processIncoming(ReceiveQueue& queue) {
  guarded([&] { processIncomingUnguarded(queue); });
}

void IoSessionRaw::processIncomingUnguarded(ReceiveQueue& queue) {
  release_(queue, [this](std::uint16_t id) { giveBack(id); });
  if (skipNextReceive_)
    skipNextReceive_ = false;
  else
    engine_->receiveAvailable();
  engine_->shrink();
  while (engine_->hasReady()) {
    const std::uint16_t id = engine_->popReady();
    ReadBufferTcpIp& buffer = engine_->buffer(id);
    auto settle = [&] {
      if (reader_.takeBufferReferenced())
        engine_->setHeld(id);
      else
        engine_->giveBack(id);
    };
    try {
      reader_.parse(id, buffer.data(), buffer.readPosition, buffer.bytes, queue);
    } catch (const std::bad_alloc&) {
      // The frame under way lost bytes that cannot be read again: the stream
      // is past saving, and the connection ends with the failure instead of
      // reading on out of step.
      buffer.readPosition = buffer.bytes;
      settle();
      closeForWantOfMemory();
      throw;
    } catch (...) {
      buffer.readPosition = buffer.bytes;
      settle();
      throw;
    }
    settle();
  }
  release_.admit(queue);
}

}  // namespace qorvex
