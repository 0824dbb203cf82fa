#include "io/protocol/session/binmsg/client/scope_shot_assembler.hpp"

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/api_deserialization.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace qorvex {

namespace {

// No instrument records a longer shot than this per channel; a header that
// asks for more (or frames that would carry more) is not a shot's.
constexpr std::uint64_t kMaxShotSamples = std::uint64_t{1} << 25;

bool validEncoding(int e) noexcept { return e == 1 || e == 2 || e == 3 || e == 5 || e == 6 || e == 7; }
bool is24Bit(int e) noexcept { return e == 3 || e == 7; }

std::uint8_t inputCode(std::uint32_t input, std::uint32_t extension) noexcept {
  if (extension == 0) return static_cast<std::uint8_t>(input);
  return static_cast<std::uint8_t>((input & 7) | ((input & 8) << 1) | (extension << 5));
}

}  // namespace

std::size_t ScopeFrameHeader::headerSize(int encoding) noexcept { return encoding >= 5 && encoding <= 7 ? 76 : 52; }

ScopeFrameHeader ScopeFrameHeader::decode(const std::uint8_t* p, int encoding) {
  ScopeFrameHeader h;
  const auto w0 = readLittleEndian<std::uint32_t>(p);
  const auto w1 = readLittleEndian<std::uint32_t>(p + 4);
  const auto w2 = readLittleEndian<std::uint32_t>(p + 8);
  h.sequence = w0 & 0xFFFFFF;
  h.rate = w0 >> 24;
  h.totalFrames = w1 & 0xFFFFFF;
  h.frameNumber = w2 & 0xFFFFFF;
  h.control = (w1 >> 24) | ((w2 >> 24) << 8);
  h.segment = readLittleEndian<std::uint16_t>(p + 12);
  h.missedTriggers = readLittleEndian<std::uint16_t>(p + 14);
  h.length = readLittleEndian<std::uint32_t>(p + 20);
  h.gain0 = readLittleEndian<float>(p + 24);
  h.gain1 = readLittleEndian<float>(p + 28);
  h.preTrigger = readLittleEndian<std::uint32_t>(p + 32);
  h.dataSizeInDWords = readLittleEndian<std::uint32_t>(p + 36);
  h.triggerTS = readLittleEndian<std::uint32_t>(p + 16) |
                (static_cast<std::uint64_t>(readLittleEndian<std::uint32_t>(p + 40)) << 32);
  h.lastTS = readLittleEndian<std::uint64_t>(p + 44);
  if (encoding >= 5 && encoding <= 7) {
    h.offset0 = readLittleEndian<double>(p + 52);
    h.offset1 = readLittleEndian<double>(p + 60);
    h.extraWord = readLittleEndian<std::uint16_t>(p + 68);
    h.extension = readLittleEndian<std::uint16_t>(p + 70);
  }
  h.channelCount = (h.control & 3) == 3 ? 2 : 1;
  const std::uint64_t dwords = h.dataSizeInDWords;
  switch (encoding) {
    case 1: case 5: h.dataSizeInSamples = dwords * 8 / 3; break;
    case 2: case 6: h.dataSizeInSamples = dwords * 2; break;
    case 3: case 7: h.dataSizeInSamples = dwords * 4 / 3; break;
    default: h.dataSizeInSamples = 0;
  }
  // A rate beyond 63 would shift past the width of a tick count.
  h.valid = validEncoding(encoding) && h.rate < 64;
  return h;
}

std::string ScopeFrameHeader::dump() const {
  std::ostringstream o;
  o << "[sequence=" << sequence << ", totalFrames=" << totalFrames << ", frameNumber=" << frameNumber
    << ", control=" << control << ", channelCount=" << channelCount << ", segment=" << segment
    << ", missedTriggers=" << missedTriggers << ", rate=" << rate << ", length=" << length
    << ", preTrigger=" << preTrigger << ", dataSizeInDWords=" << dataSizeInDWords << ", triggerTS=" << triggerTS
    << ", lastTS=" << lastTS << ", gain0=" << gain0 << ", gain1=" << gain1
    << ", dataSizeInSamples=" << dataSizeInSamples << "]";
  return o.str();
}

ScopeMessage ScopeMessage::parse(const SessionRawSequence& frame) {
  BodyReader r(frame.data, frame.length);
  ScopeMessage m;
  r.u16();
  m.frameCount = r.u32();
  m.path = r.string();
  const std::uint16_t v = r.u16();
  if (v < 8) {
    m.encoding = v;
    m.clockBase = r.f64();
    m.frameSize = r.u16();
  } else {
    m.frameSize = v;
    if (v >= 52 && (v - 52) % 64 == 0) {
      m.encoding = 1;
      m.clockBase = 1.8e9;
    } else if (v % 4 == 0) {
      m.encoding = 2;
      m.clockBase = 6e7;
    } else {
      m.encoding = 0;
    }
  }
  // The frames must fill the body: more is corrupted data, and so is less
  // (a count that lost frames).
  const std::uint64_t bytes = std::uint64_t{m.frameCount} * m.frameSize;
  m.frames = r.take(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, r.remaining() + 1)));
  if (r.remaining() != 0)
    reportCorruptedData("The scope message of path '" + m.path + "' announces " + std::to_string(m.frameCount) +
                        " frames of " + std::to_string(m.frameSize) + " bytes, but its body holds " +
                        std::to_string(r.remaining()) + " bytes more.");
  return m;
}

ScopeShotAssembler::ScopeShotAssembler(ReceiveQueue& queue, std::shared_ptr<TimeTracker> clock,
                                       std::string path, int apiLevel, std::int64_t continuationTimeoutNs)
    : queue_(queue), clock_(clock), path_(std::move(path)), apiLevel_(apiLevel),
      continuation_(clock, continuationTimeoutNs, 0) {}

std::uint32_t ScopeShotAssembler::blockCapacity() const noexcept {
  if (apiLevel_ == 1) return 4194280;
  if (apiLevel_ == 4) return 4194208;
  return 4193920;
}

std::size_t ScopeShotAssembler::sampleOffset() const noexcept {
  if (apiLevel_ == 1) return 24;
  if (apiLevel_ == 4) return 88;
  return 376;
}

bool ScopeShotAssembler::addMessage(QXEvent& event, QueueCursor& cursor) {
  SessionRawSequence& frame = queue_[cursor.index - 1];
  ScopeMessage message;
  try {
    message = ScopeMessage::parse(frame);
  } catch (...) {
    frame.consume();
    throw;
  }
  const std::size_t headerSize = ScopeFrameHeader::headerSize(message.encoding);
  const char* problem = nullptr;
  if (message.frameSize < headerSize)
    problem = "Too short scope frame. ";
  else if (message.frameSize == headerSize)
    problem = "Detected empty scope frame. ";
  else if (message.encoding == 0)
    problem = "Illegal length of scope frame. ";
  if (problem || message.frameCount == 0) {
    if (problem) {
      QX_LOG(warning) << problem << message.frameCount << " frames will be ignored.";
    }
    frame.consume();
    return false;
  }
  frame.flags |= SessionRawSequence::kScopeTaken;
  offered_ = frame.sequenceNumber;
  message = untaken(message, offered_);
  const ScopeFrameHeader first = ScopeFrameHeader::decode(message.frames, message.encoding);
  blockEnd_.synchronise(queue_);
  blockStart_.synchronise(queue_);
  Outcome outcome;
  try {
    outcome = runStateMachine(message, first);
  } catch (...) {
    // A refused shot header: the frame is dropped and the next shot starts afresh.
    frame.consume();
    state_ = 0;
    throw;
  }
  // A message that earlier blocks took part of, taken whole now: its rest.
  if ((outcome == Outcome::accepted || outcome == Outcome::emit) && splitting_ && offered_ == splitSequence_)
    splitTo_ = std::numeric_limits<std::uint32_t>::max();
  switch (outcome) {
    case Outcome::rejected:
      frame.consume();
      return false;
    case Outcome::accepted:
      blockEnd_ = cursor;
      return false;
    case Outcome::emit:
      blockEnd_ = cursor;
      continuation_.stop();
      continuationRunning_ = false;
      return emitBlock(event);
    case Outcome::emitAndRevisit:
      continuation_.stop();
      continuationRunning_ = false;
      cursor.stepBack();
      return emitBlock(event);
    case Outcome::emitPartAndRevisit: {
      blockEnd_ = cursor;
      continuation_.stop();
      continuationRunning_ = false;
      cursor.stepBack();
      const bool produced = emitBlock(event);
      // The next block starts at the rest of this message.
      blockStart_ = cursor;
      return produced;
    }
  }
  return false;
}

ScopeMessage ScopeShotAssembler::untaken(ScopeMessage message, std::uint64_t sequence) const noexcept {
  if (!splitting_ || sequence != splitSequence_) return message;
  const std::uint32_t taken = std::min(splitFrom_, message.frameCount);
  message.frames += std::size_t{taken} * message.frameSize;
  message.frameCount -= taken;
  return message;
}

ScopeShotAssembler::Outcome ScopeShotAssembler::runStateMachine(const ScopeMessage& m, const ScopeFrameHeader& h1) {
  for (int guard = 0; guard < 16; ++guard) {
    switch (state_) {
      case 0:
        if (!startShot(h1, m)) {
          // Raised, so that the loss is told once (the poll flags it).
          const std::string text = "Scope frame of " + path_ + " refused: its header is invalid " + h1.dump() +
                                   ". Its " + std::to_string(m.frameCount) + " frames are dropped.";
          QX_LOG(error) << text;
          QX_THROW(QXException(text));
        }
        blockPath_ = m.path;
        complete_ = true;
        blockNumber_ = samplesInBlock_ = expectedSamples_ = 0;
        padTo_ = 0;
        skipRemaining_ = skip_;
        state_ = leadingZeros_ ? 1 : 2;
        break;
      case 1:
        complete_ = false;
        if (leadingZeros_ > maxSamples_) {
          leadingZeros_ -= maxSamples_;
          samplesInBlock_ = maxSamples_;
          return Outcome::emitAndRevisit;
        }
        samplesInBlock_ = static_cast<std::uint32_t>(leadingZeros_);
        leadingZeros_ = 0;
        state_ = 2;
        break;
      case 2: {
        if (singleFrameShot()) {
          lastFrameNumber_ = h1.frameNumber - 1;
          state_ = 3;
          break;
        }
        const std::uint32_t missing = h1.frameNumber - lastFrameNumber_ - 1;
        if (missing == 0) {
          state_ = 3;
          break;
        }
        const std::uint64_t perFrame = shot_.dataSizeInSamples;
        std::uint64_t zeros = std::uint64_t{missing} * perFrame;
        const std::uint64_t skipped = std::min<std::uint64_t>(zeros, skipRemaining_);
        zeros -= skipped;
        skipRemaining_ -= static_cast<std::uint32_t>(skipped);
        const std::uint64_t partial = zeros % perFrame;
        const std::uint32_t before = samplesInBlock_;
        samplesInBlock_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(samplesInBlock_ + partial, maxSamples_));
        const std::uint64_t wholeFrames = zeros / perFrame;
        const std::uint64_t room = maxSamples_ > samplesInBlock_ ? maxSamples_ - samplesInBlock_ : 0;
        const std::uint64_t fitting = std::min(wholeFrames, room / perFrame);
        samplesInBlock_ += static_cast<std::uint32_t>(fitting * perFrame);
        if (samplesInBlock_ != before) complete_ = false;
        const std::uint64_t left = wholeFrames - fitting;
        if (left >= h1.frameNumber) {
          QX_LOG(error) << "remainingMissingFrames " << left << " exceeds packet first frame number "
                        << h1.frameNumber << ", forcing to 0. Diagnostic info: filling " << missing
                        << " missing frames, filled " << samplesInBlock_ << " samples in block " << blockNumber_
                        << ", of max " << maxSamples_ << ", last decoded frame " << lastFrameNumber_
                        << ", first shot frame " << shot_.dump() << ", first packet frame " << h1.dump();
          lastFrameNumber_ = h1.frameNumber - 1;
          state_ = 3;
          break;
        }
        lastFrameNumber_ = static_cast<std::uint32_t>(h1.frameNumber - left - 1);
        if (left == 0) {
          state_ = 3;
          break;
        }
        return Outcome::emitAndRevisit;
      }
      case 3: {
        if (h1.sequence != shot_.sequence) {
          state_ = 4;
          return Outcome::emitAndRevisit;
        }
        if (m.encoding != encoding_) {
          QX_LOG(warning) << "Encoding type do not match between frames in one scope shot. " << m.frameCount
                          << " frames will be ignored.";
          return Outcome::rejected;
        }
        const ScopeFrameHeader hl =
            ScopeFrameHeader::decode(m.frames + std::size_t{m.frameCount - 1} * m.frameSize, m.encoding);
        if (singleFrameShot()) {
          const std::uint64_t n = std::uint64_t{(hl.frameNumber - lastFrameNumber_) & 0xFFFFFF} * shot_.dataSizeInSamples;
          if (samplesInBlock_ + n > maxSamples_) {
            state_ = 4;
            return Outcome::emitAndRevisit;
          }
          expectedSamples_ = static_cast<std::uint32_t>(n);
          continuation_.restart();
          continuationRunning_ = true;
          return Outcome::accepted;
        }
        const std::uint64_t wanted =
            shot_.length > samplesTaken_ ? (shot_.length - samplesTaken_) * shot_.channelCount : 0;
        const std::uint64_t n = std::min<std::uint64_t>(
            wanted, std::uint64_t{hl.frameNumber - lastFrameNumber_} * shot_.dataSizeInSamples);
        if (samplesInBlock_ + n > maxSamples_) {
          state_ = 2;
          // Nothing waits for this block but the message, which alone holds
          // more than a block (a server may send a whole shot in one): the
          // block takes the frames that fit, the next ones the rest.
          // Emitting the empty block instead would offer the message again
          // and again for ever.
          const std::uint64_t fit = std::max<std::uint64_t>(1, maxSamples_ / shot_.dataSizeInSamples);
          if (samplesInBlock_ == 0 && expectedSamples_ == 0 && fit < m.frameCount) {
            if (!splitting_ || splitSequence_ != offered_) {
              splitting_ = true;
              splitSequence_ = offered_;
              splitFrom_ = 0;
            }
            splitTo_ = splitFrom_ + static_cast<std::uint32_t>(fit);
            expectedSamples_ = static_cast<std::uint32_t>(fit * shot_.dataSizeInSamples);
            return Outcome::emitPartAndRevisit;
          }
          return Outcome::emitAndRevisit;
        }
        expectedSamples_ = static_cast<std::uint32_t>(n);
        if (std::uint64_t{hl.frameNumber} + 1 >= shot_.totalFrames) {
          state_ = 4;
          return Outcome::emit;
        }
        continuation_.restart();
        continuationRunning_ = true;
        return Outcome::accepted;
      }
      case 4:
        if (samplesTaken_ >= shot_.length) {
          state_ = 0;
          break;
        }
        padTo_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(maxSamples_, (shot_.length - samplesTaken_) * shot_.channelCount));
        skipRemaining_ = 0;
        complete_ = false;
        return Outcome::emitAndRevisit;
      default:
        QX_LOG(error) << "Scope decoding is in unknown state. Attempt to recover, some scope data may be dropped.";
        state_ = 0;
    }
  }
  return Outcome::rejected;
}

bool ScopeShotAssembler::startShot(const ScopeFrameHeader& h1, const ScopeMessage& m) {
  if (!h1.valid || h1.dataSizeInSamples == 0 ||
      std::uint64_t{h1.dataSizeInDWords} * 4 > m.frameSize - ScopeFrameHeader::headerSize(m.encoding))
    return false;
  // The zeros a shot is padded with are bounded by what its frames carry:
  // a length beyond that, or frames beyond the longest shot, would make a
  // shot of zeros out of one header.
  const std::uint64_t carried =
      h1.dataSizeInSamples * std::max<std::uint64_t>(h1.totalFrames, 1) / h1.channelCount;
  if (h1.length > carried || carried > kMaxShotSamples + h1.dataSizeInSamples) {
    std::ostringstream text;
    text << "Scope shot header of " << path_ << " refused: it asks for " << h1.length << " samples per channel, "
         << "its " << std::max<std::uint32_t>(h1.totalFrames, 1) << " frames carry " << carried
         << " and a shot holds at most " << kMaxShotSamples << ". The shot is dropped (flagged as data loss).";
    QX_LOG(error) << text.str();
    QX_THROW(QXException(text.str()));
  }
  const bool newShot = !haveShot_ || h1.sequence != shot_.sequence;
  shot_ = h1;
  haveShot_ = true;
  frameSize_ = m.frameSize;
  dataBytesPerFrame_ = static_cast<std::uint32_t>(m.frameSize - ScopeFrameHeader::headerSize(m.encoding));
  encoding_ = m.encoding;
  clockBase_ = m.clockBase;
  samplesTaken_ = 0;
  if (h1.totalFrames > 1 || newShot) lastFrameNumber_ = 0xFFFFFFFF;
  if (h1.lastTS < h1.triggerTS) {
    QX_LOG(warning) << "Trigger position is beyond the scope shot last sample! Considering frame as invalid.";
    return false;
  }
  const unsigned __int128 half = h1.rate ? (std::uint64_t{1} << (h1.rate - 1)) : 0;
  const unsigned __int128 t =
      h1.totalFrames > 1 ? ((static_cast<unsigned __int128>(h1.lastTS - h1.triggerTS) + half) >> h1.rate) + 1 : 0;
  const unsigned __int128 a = std::uint64_t{h1.dataSizeInSamples} * h1.totalFrames / h1.channelCount;
  if (a < h1.length) {
    QX_LOG(warning) << "Requested scope shot length exceeds the number of actually returned samples!"
                    << "Scope shot will be padded with 0.";
  }
  if (a < t + h1.preTrigger) {
    const unsigned __int128 g = (t + h1.preTrigger - a) * h1.channelCount;
    QX_LOG(warning) << "(pre-)trigger position precedes the first returned sample by "
                    << static_cast<std::uint64_t>(std::min<unsigned __int128>(g, ~std::uint64_t{0}))
                    << " samples! LastTS=" << h1.lastTS << ", trigTS=" << h1.triggerTS
                    << ". Scope shot will be padded with 0.";
    leadingZeros_ = static_cast<std::uint64_t>(
        std::min<unsigned __int128>(std::uint64_t{h1.channelCount} * h1.length, g));
    skip_ = 0;
  } else {
    leadingZeros_ = 0;
    skip_ = static_cast<std::uint32_t>(std::min<unsigned __int128>((a - t - h1.preTrigger) * h1.channelCount, 0xFFFFFFFFu));
  }
  trimmed_ = 0;
  maxSamples_ = blockCapacity() / sampleBytes();
  return true;
}

void ScopeShotAssembler::appendFrameSamples(const std::uint8_t* p, std::uint64_t count) {
  const bool level1Wide = apiLevel_ == 1 && is24Bit(encoding_);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::int32_t value;
    if (encoding_ == 1 || encoding_ == 5) {
      const std::uint8_t* g = p + (i / 2) * 3;
      const std::uint32_t raw = (i % 2 == 0) ? (g[0] | ((g[1] & 0x0F) << 8)) : ((g[1] >> 4) | (g[2] << 4));
      value = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw << 4));
    } else if (encoding_ == 2 || encoding_ == 6) {
      value = readLittleEndian<std::int16_t>(p + i * 2);
    } else {
      const std::uint8_t* g = p + i * 3;
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(g[0] | (g[1] << 8) | (g[2] << 16)) << 8);
    }
    if (skipRemaining_ != 0) {
      --skipRemaining_;
      continue;
    }
    if (samplesInBlock_ >= maxSamples_) continue;
    if (!level1Wide) {
      if (sampleBytes() == 4)
        writeLittleEndian<std::int32_t>(sampleArea_ + std::size_t{samplesInBlock_} * 4, value);
      else
        writeLittleEndian<std::int16_t>(sampleArea_ + std::size_t{samplesInBlock_} * 2, static_cast<std::int16_t>(value));
    }
    ++samplesInBlock_;
  }
}

void ScopeShotAssembler::decodeMessage(const ScopeMessage& m) {
  if (m.frameSize != frameSize_) {
    QX_LOG(warning) << "Non-matching frame size detected during scope block decoding. " << m.frameCount
                    << " frames will be ignored.";
    return;
  }
  if (samplesInBlock_ + std::uint64_t{m.frameCount} * shot_.dataSizeInSamples > maxSamples_) {
    QX_LOG(warning) << "Packet is not fitting to the block. " << m.frameCount << " frames will be ignored.";
    return;
  }
  const std::size_t headerSize = ScopeFrameHeader::headerSize(encoding_);
  for (std::uint32_t k = 0; k < m.frameCount; ++k) {
    const std::uint8_t* p = m.frames + std::size_t{k} * m.frameSize;
    const ScopeFrameHeader h = ScopeFrameHeader::decode(p, encoding_);
    if (!h.valid || std::uint64_t{h.dataSizeInDWords} * 4 > dataBytesPerFrame_) {
      QX_LOG(warning) << "Invalid frame will be ignored.";
      continue;
    }
    if (h.sequence != shot_.sequence) {
      QX_LOG(warning) << "Detected scope frame from another scope shot (current " << shot_.sequence << ", got "
                      << h.sequence << "). Frame will be ignored.";
      continue;
    }
    if (h.totalFrames != shot_.totalFrames) {
      QX_LOG(warning) << "Detected scope frame with not matching total frames count. Frame will be ignored.";
      continue;
    }
    if (!singleFrameShot() && h.lastTS != shot_.lastTS) {
      QX_LOG(warning) << "Detected scope frame within the shot with not matching timestamp. Frame will be ignored.";
      continue;
    }
    if (!singleFrameShot() && h.frameNumber > h.totalFrames) {
      QX_LOG(warning) << "Detected scope frame counter overflow. Frame will be ignored.";
      continue;
    }
    if (h.frameNumber != ((lastFrameNumber_ + 1) & 0xFFFFFF)) {
      if (continuous_) {
        QX_LOG(warning) << "Detected scope frame counter continuity violation. Frames will be ignored.";
      }
      continuous_ = false;
      continue;
    }
    lastFrameNumber_ = h.frameNumber;
    continuous_ = true;
    if (singleFrameShot()) lastTimestamp_ = h.lastTS;
    appendFrameSamples(p + headerSize, h.dataSizeInSamples);
  }
}

bool ScopeShotAssembler::emitBlock(QXEvent& event) {
  event.value.untyped = event.data;
  sampleArea_ = event.data + sampleOffset();
  samplesInBlock_ = std::min(samplesInBlock_, maxSamples_);
  const bool level1Wide = apiLevel_ == 1 && is24Bit(encoding_);
  if (!level1Wide) std::memset(sampleArea_, 0, std::size_t{samplesInBlock_} * sampleBytes());
  blockStart_.synchronise(queue_);
  blockEnd_.synchronise(queue_);
  for (std::uint64_t i = blockStart_.index; i < blockEnd_.index && i < queue_.size(); ++i) {
    SessionRawSequence& f = queue_[i];
    if (f.isConsumed() || !(f.flags & SessionRawSequence::kScopeTaken)) continue;
    ScopeMessage m = ScopeMessage::parse(f);
    if (m.path != path_) continue;
    if (splitting_ && f.sequenceNumber == splitSequence_) {
      // Only the frames this block takes; the message stays for the rest.
      const std::uint32_t total = m.frameCount;
      m = untaken(m, f.sequenceNumber);
      const std::uint32_t end = std::min(splitTo_, total);
      m.frameCount = end > splitFrom_ ? end - splitFrom_ : 0;
      splitFrom_ = std::max(splitFrom_, end);
      decodeMessage(m);
      if (splitFrom_ < total) continue;
      splitting_ = false;
      f.consume();
      continue;
    }
    f.consume();
    decodeMessage(m);
  }
  blockStart_ = blockEnd_;
  if (padTo_ > samplesInBlock_) {
    if (!level1Wide)
      std::memset(sampleArea_ + std::size_t{samplesInBlock_} * sampleBytes(), 0,
                  std::size_t{padTo_ - samplesInBlock_} * sampleBytes());
    samplesInBlock_ = padTo_;
  }
  padTo_ = 0;
  const std::uint32_t channels = shot_.channelCount;
  samplesTaken_ += samplesInBlock_ / channels;
  if (!singleFrameShot() && samplesTaken_ > shot_.length) {
    trimmed_ = static_cast<std::uint32_t>(channels * (samplesTaken_ - shot_.length));
    samplesInBlock_ = samplesInBlock_ > trimmed_ ? samplesInBlock_ - trimmed_ : 0;
  }
  bool produced = false;
  if (samplesInBlock_ != 0) {
    const bool framesToCome = std::uint64_t{lastFrameNumber_} + 1 < shot_.totalFrames && samplesTaken_ < shot_.length;
    const bool severalBlocks = blockNumber_ != 0 || framesToCome;
    const bool endsShot = singleFrameShot() || std::uint64_t{lastFrameNumber_} + 1 >= shot_.totalFrames ||
                          samplesTaken_ >= shot_.length;
    if (apiLevel_ == 1 && blockNumber_ != 0) {
      QX_LOG(warning) << "API v1 doesn't support block transfer, not fitting scope data discarded.";
    } else {
      if (apiLevel_ == 1 && framesToCome) complete_ = false;
      writeRecord(event, severalBlocks, endsShot);
      produced = true;
    }
  }
  ++blockNumber_;
  complete_ = true;
  samplesInBlock_ = expectedSamples_ = 0;
  sampleArea_ = nullptr;
  return produced;
}

void ScopeShotAssembler::writeRecord(QXEvent& event, bool severalBlocks, bool endsShot) {
  std::uint8_t* r = event.data;
  const ScopeFrameHeader& h = shot_;
  const std::uint32_t x = h.extension;
  const bool ch1 = (h.control & 1) != 0 || (h.control & 3) == 0;
  const bool ch2 = (h.control & 2) != 0;
  const double dt = std::ldexp(1.0, static_cast<int>(h.rate)) / clockBase_;
  const std::uint8_t triggerInput = inputCode((h.control >> 12) & 0xF, (x >> 8) & 0xF);
  event.count = 1;
  setEventPath(event, blockPath_);
  if (apiLevel_ == 1) {
    event.valueType = 4;
    std::uint32_t count = samplesInBlock_;
    if (h.channelCount == 2 && !is24Bit(encoding_)) {
      auto* s = sampleArea_;
      for (std::uint32_t i = 0; i < count / 2; ++i) std::memcpy(s + i * 2, s + i * 4, 2);
    }
    if (h.channelCount == 2) count /= 2;
    writeLittleEndian<double>(r, dt);
    writeLittleEndian<std::uint32_t>(r + 8, (ch2 && !ch1) ? 1 : 0);
    writeLittleEndian<std::uint32_t>(r + 12, triggerInput);
    writeLittleEndian<std::uint32_t>(r + 16, complete_ ? ((x >> 12) & 1) : 0xFFFF);
    writeLittleEndian<std::uint32_t>(r + 20, count);
    return;
  }
  event.valueType = apiLevel_ == 4 ? 35 : 36;
  std::memset(r, 0, 88);
  std::uint64_t timestamp = lastTimestamp_;
  if (!singleFrameShot()) {
    const std::uint64_t samples =
        (std::uint64_t{h.totalFrames - lastFrameNumber_ - 1} * h.dataSizeInSamples + trimmed_) / h.channelCount;
    timestamp = h.lastTS - ((samples - 1) << h.rate);
  }
  writeLittleEndian<std::uint64_t>(r + 0, timestamp);
  writeLittleEndian<std::uint64_t>(r + 8, h.triggerTS);
  writeLittleEndian<double>(r + 16, dt);
  r[24] = ch1 ? 1 : 0;
  r[25] = ch2 ? 1 : 0;
  if (ch1) r[28] = inputCode((h.control >> 4) & 0xF, x & 0xF);
  if (ch2) r[29] = inputCode((h.control >> 8) & 0xF, (x >> 4) & 0xF);
  r[32] = static_cast<std::uint8_t>((h.control >> 2) & 3);
  r[33] = triggerInput;
  if (ch1) r[36] = static_cast<std::uint8_t>((x >> 12) & 1);
  if (ch2) r[37] = static_cast<std::uint8_t>((x >> 13) & 1);
  const float scale = is24Bit(encoding_) ? 2147483648.0f : 32768.0f;
  if (ch1) writeLittleEndian<float>(r + 44, h.gain0 / scale);
  if (ch2) writeLittleEndian<float>(r + 48, h.gain1 / scale);
  writeLittleEndian<std::uint32_t>(r + 60, h.sequence);
  writeLittleEndian<std::uint32_t>(r + 64, h.segment);
  writeLittleEndian<std::uint32_t>(r + 68, blockNumber_);
  writeLittleEndian<std::uint64_t>(r + 72, h.length);
  r[80] = singleFrameShot() ? 3 : (severalBlocks ? 1 : 0);
  r[81] = endsShot ? 1 : 0;
  r[82] = complete_ ? 0 : 1;
  r[83] = is24Bit(encoding_) ? 5 : 4;
  writeLittleEndian<std::uint32_t>(r + 84, h.channelCount == 2 ? samplesInBlock_ / 2 : samplesInBlock_);
  if (apiLevel_ != 4) {
    std::memset(r + 88, 0, 376 - 88);
    if (encoding_ >= 5) {
      if (ch1) writeLittleEndian<double>(r + 88, h.offset0);
      if (ch2) writeLittleEndian<double>(r + 96, h.offset1);
      writeLittleEndian<std::uint32_t>(r + 120, h.extraWord);
    }
  }
}

bool ScopeShotAssembler::checkContinuation(QXEvent& event) {
  if (continuationRunning_ && continuation_.hasExpired()) {
    QX_LOG(error) << "Scope continuation was not received within timeout (10s), returning pending samples.";
    continuation_.stop();
    continuationRunning_ = false;
    const bool r = emitBlock(event);
    state_ = 0;
    return r;
  }
  if (haveShot_ && singleFrameShot() && expectedSamples_ > 0) {
    continuation_.stop();
    continuationRunning_ = false;
    const bool r = emitBlock(event);
    state_ = 0;
    return r;
  }
  return false;
}

}  // namespace qorvex
