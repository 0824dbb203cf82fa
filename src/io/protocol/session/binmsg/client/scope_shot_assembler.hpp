#pragma once
// Collects the scope frames of one node path into shots and delivers each
// shot as one or more blocks in the record layout of the API level, padding
// with zeros where samples are missing.
#include "io/protocol/session/binmsg/client/queue_cursor.hpp"
#include "utils/clock/time_tracker.hpp"

#include <qorvex/records.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {

struct ScopeFrameHeader {
  std::uint32_t sequence = 0;
  std::uint32_t rate = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t control = 0;
  std::uint32_t frameNumber = 0;
  std::uint16_t segment = 0;
  std::uint16_t missedTriggers = 0;
  std::uint64_t triggerTS = 0;
  std::uint32_t length = 0;
  float gain0 = 0;
  float gain1 = 0;
  std::uint32_t preTrigger = 0;
  std::uint32_t dataSizeInDWords = 0;
  std::uint64_t lastTS = 0;
  double offset0 = 0;
  double offset1 = 0;
  std::uint16_t extraWord = 0;
  std::uint16_t extension = 0;
  std::uint32_t channelCount = 1;
  std::uint64_t dataSizeInSamples = 0;
  bool valid = false;

  // `frame` holds at least the header size of `encoding`.
  static ScopeFrameHeader decode(const std::uint8_t* frame, int encoding);
  static std::size_t headerSize(int encoding) noexcept;
  std::string dump() const;
};

// One scope message: the frames and their format.
struct ScopeMessage {
  std::uint32_t frameCount = 0;
  std::string path;
  int encoding = 0;
  double clockBase = 0;
  std::uint32_t frameSize = 0;
  const std::uint8_t* frames = nullptr;
  // Parses the body of a value-type-35 data message. Frame count and frame
  // size are trusted only as far as the body holds them.
  static ScopeMessage parse(const SessionRawSequence& frame);
};

class ScopeShotAssembler {
public:
  ScopeShotAssembler(ReceiveQueue& queue, std::shared_ptr<TimeTracker> clock, std::string path, int apiLevel,
                     std::int64_t continuationTimeoutNs);

  // Takes the scope frame just before `cursor`; true when a block was
  // written into `event`. May step the cursor back so that the frame is
  // offered again.
  bool addMessage(QXEvent& event, QueueCursor& cursor);
  // Delivers pending samples of a shot whose continuation is overdue, and
  // single-frame data at once; true when a block was written.
  bool checkContinuation(QXEvent& event);

private:
  // emitPartAndRevisit: the block takes the first frames of a message that
  // alone holds more than a block; the message is offered again for the rest.
  enum class Outcome { accepted, emit, emitAndRevisit, emitPartAndRevisit, rejected };
  Outcome runStateMachine(const ScopeMessage& message, const ScopeFrameHeader& first);
  bool startShot(const ScopeFrameHeader& h1, const ScopeMessage& message);
  bool emitBlock(QXEvent& event);
  void decodeMessage(const ScopeMessage& message);
  void appendFrameSamples(const std::uint8_t* samples, std::uint64_t count);
  void writeRecord(QXEvent& event, bool severalBlocks, bool endsShot);
  bool singleFrameShot() const noexcept { return shot_.totalFrames <= 1; }
  std::uint32_t blockCapacity() const noexcept;
  std::uint32_t sampleBytes() const noexcept { return (encoding_ == 3 || encoding_ == 7) ? 4 : 2; }
  std::size_t sampleOffset() const noexcept;

  ReceiveQueue& queue_;
  std::shared_ptr<TimeTracker> clock_;
  std::string path_;
  int apiLevel_;
  int state_ = 0;
  DeadlineTracker continuation_;
  bool continuationRunning_ = false;
  QueueCursor blockStart_;
  QueueCursor blockEnd_;
  bool haveShot_ = false;
  ScopeFrameHeader shot_;
  std::uint32_t frameSize_ = 0;
  std::uint32_t dataBytesPerFrame_ = 0;
  int encoding_ = 0;
  double clockBase_ = 0;
  std::uint64_t samplesTaken_ = 0;
  std::uint32_t lastFrameNumber_ = 0xFFFFFFFF;
  std::uint64_t lastTimestamp_ = 0;
  std::uint64_t leadingZeros_ = 0;
  std::uint32_t skip_ = 0;
  std::uint32_t trimmed_ = 0;
  std::string blockPath_;
  std::uint32_t maxSamples_ = 0;
  bool continuous_ = true;
  bool complete_ = true;
  std::uint32_t blockNumber_ = 0;
  std::uint32_t samplesInBlock_ = 0;
  std::uint32_t expectedSamples_ = 0;
  std::uint32_t skipRemaining_ = 0;
  std::uint32_t padTo_ = 0;  // zeros appended after the decoded samples of a cut shot
  std::uint8_t* sampleArea_ = nullptr;  // the block being built (inside the event)
  // The sequence number of the message offered now.
  std::uint64_t offered_ = 0;
  // A message whose frames fill more than one block: its sequence number,
  // the frames earlier blocks took and the end of those the next one takes.
  bool splitting_ = false;
  std::uint64_t splitSequence_ = 0;
  std::uint32_t splitFrom_ = 0;
  std::uint32_t splitTo_ = 0;
  // The frames of `message` that no earlier block took.
  ScopeMessage untaken(ScopeMessage message, std::uint64_t sequence) const noexcept;
};

}  // namespace qorvex
