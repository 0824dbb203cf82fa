#include "io/protocol/session/binmsg/server/frame_reader.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>

namespace qorvex {

namespace {
constexpr std::uint32_t kHeader = static_cast<std::uint32_t>(binmsg::kHeaderSize);
}

bool FrameReader::typeHasPath(std::uint16_t type, std::uint32_t length) noexcept {
  if (length == kHeader) return false;
  switch (type) {
    case 1: case 3: case 6: case 10: case 12: case 14: case 15: case 16: case 22: case 23: case 24:
    case 25: case 32: case 36: case 38: case 50: case 51: case 52: case 53:
      return false;
    default:
      return true;
  }
}

void FrameReader::parse(std::uint16_t bufferId, const std::uint8_t* data, std::size_t& readPosition,
                        std::size_t size, ReceiveQueue& queue) {
  currentBuffer_ = bufferId;
  if (framingLost_) readPosition = size;
  while (readPosition < size) {
    // A whole frame without a path between frames, as stream data comes:
    // the steps below, taken at once.
    if (state_ == 0 && size - readPosition >= kHeader) {
      const binmsg::FrameHeader h = binmsg::decodeHeader(data + readPosition);
      if (h.length > kHeader && h.length <= kMaxFrameLength && size - readPosition >= h.length &&
          !typeHasPath(h.type, h.length)) {
        takeHeader(data + readPosition);
        readPosition += kHeader;
        emit(queue, data + readPosition, h.length - kHeader, currentBuffer_);
        readPosition += h.length - kHeader;
        continue;
      }
    }
    step(data, readPosition, size, queue);
  }
}

std::uint64_t FrameReader::bodyLength() const noexcept {
  const std::uint64_t pathBytes = pathPresent_ ? std::uint64_t{pathLength_} + 2 : 0;
  return std::uint64_t{headerLength_} - kHeader - pathBytes;
}

void FrameReader::takeHeader(const std::uint8_t* bytes) {
  const binmsg::FrameHeader h = binmsg::decodeHeader(bytes);
  headerType_ = h.type;
  headerLength_ = h.length;
  headerReference_ = h.reference;
  path_.clear();
  pathLength_ = 0;
  pathPresent_ = false;
}

void FrameReader::skipRestOfFrame(std::uint32_t consumed) {
  // The frame is not delivered; its remaining bytes are passed over so that
  // the next header is read where the sender put it.
  toSkip_ = headerLength_ > consumed ? headerLength_ - consumed : 0;
  state_ = toSkip_ ? 6 : 0;
}

void FrameReader::decideAfterHeader(ReceiveQueue& queue) {
  if (headerLength_ < kHeader || headerLength_ > kMaxFrameLength) {
    // Nothing after such a header can be trusted: the stream has lost its
    // framing, and buffering a body of that length would exhaust memory.
    QX_LOG(error) << "Frame length " << headerLength_ << " outside 12 to " << kMaxFrameLength
                  << " bytes. Serious protocol error.";
    framingLost_ = true;
    reportCorruptedData();
  }
  if (headerLength_ == kHeader) {
    emit(queue, nullptr, 0, currentBuffer_);
    state_ = 0;
    return;
  }
  if (typeHasPath(headerType_, headerLength_)) {
    if (headerLength_ < kHeader + 2) {
      QX_LOG(error) << "Illegal path length detected. Serious protocol error.";
      skipRestOfFrame(kHeader);
      return;
    }
    pathPresent_ = true;
    state_ = 2;
    return;
  }
  state_ = 5;
}

void FrameReader::emit(ReceiveQueue& queue, const std::uint8_t* body, std::uint32_t length, std::uint16_t bufferId) {
  // Made in place: a data frame's path is in its body, not here.
  SessionRawSequence& frame = queue.emplace_back();
  frame.type = headerType_;
  frame.length = length;
  frame.reference = headerReference_;
  frame.data = body;
  if (!path_.empty()) frame.path = path_;
  frame.sequenceNumber = frameCounter_++;
  frame.bufferId = bufferId;
  if (bufferId == currentBuffer_) bufferReferenced_ = true;
}

void FrameReader::step(const std::uint8_t* data, std::size_t& pos, std::size_t size, ReceiveQueue& queue) {
  const std::size_t unread = size - pos;
  switch (state_) {
    case 0:
      collected_ = 0;
      if (unread < kHeader) {
        headerAccumulator_.assign(data + pos, data + size);
        pos = size;
        state_ = 1;
        return;
      }
      takeHeader(data + pos);
      pos += kHeader;
      decideAfterHeader(queue);
      return;
    case 1: {
      while (headerAccumulator_.size() < kHeader && pos < size) headerAccumulator_.push_back(data[pos++]);
      if (headerAccumulator_.size() == kHeader) {
        takeHeader(headerAccumulator_.data());
        headerAccumulator_.clear();
        decideAfterHeader(queue);
      }
      return;
    }
    case 2:
      pathRemaining_ = data[pos++];
      state_ = 3;
      return;
    case 3:
      pathRemaining_ = static_cast<std::uint16_t>(pathRemaining_ | (data[pos++] << 8));
      pathLength_ = pathRemaining_;
      if (headerLength_ < kHeader + 2 + std::uint32_t{pathRemaining_}) {
        QX_LOG(error) << "Block length too short. Serious protocol error.";
        skipRestOfFrame(kHeader + 2);
        return;
      }
      if (pathRemaining_ == 0) {
        if (headerLength_ == kHeader + 2) {
          emit(queue, nullptr, 0, currentBuffer_);
          state_ = 0;
        } else {
          state_ = 5;
        }
        return;
      }
      path_.reserve(pathRemaining_);
      state_ = 4;
      return;
    case 4: {
      if (pathRemaining_ == 0) {
        state_ = 5;
        return;
      }
      const std::size_t n = std::min<std::size_t>(pathRemaining_, unread);
      path_.append(reinterpret_cast<const char*>(data + pos), n);
      pos += n;
      pathRemaining_ = static_cast<std::uint16_t>(pathRemaining_ - n);
      if (pathRemaining_ == 0 && headerLength_ == kHeader + 2 + std::uint32_t{pathLength_}) {
        emit(queue, nullptr, 0, currentBuffer_);
        state_ = 0;
      }
      return;
    }
    case 5: {
      const std::uint64_t body = bodyLength();
      std::uint64_t taken = 0;
      if (collected_ != 0) {
        taken = std::min<std::uint64_t>(unread, body - collected_);
        spanningBody_.insert(spanningBody_.end(), data + pos, data + pos + taken);
        pos += taken;
        if (collected_ + taken == body) {
          const std::uint16_t id = temporaries_.swapIn(spanningBody_);
          const auto& stored = temporaries_.at(id);
          emit(queue, stored.data(), static_cast<std::uint32_t>(body), id);
        }
      } else if (unread < body) {
        spanningBody_.assign(data + pos, data + size);
        taken = unread;
        pos = size;
      } else {
        emit(queue, data + pos, static_cast<std::uint32_t>(body), currentBuffer_);
        pos += body;
        taken = body;
      }
      collected_ += taken;
      if (collected_ >= body) state_ = 0;
      return;
    }
    case 6: {
      const std::uint64_t n = std::min<std::uint64_t>(unread, toSkip_);
      pos += n;
      toSkip_ -= n;
      if (toSkip_ == 0) state_ = 0;
      return;
    }
    default:
      QX_THROW(QXIOInternalException("Illegal state of RD engine."));
  }
}

}  // namespace qorvex
