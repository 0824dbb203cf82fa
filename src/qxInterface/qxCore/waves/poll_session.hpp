#pragma once
// What the poll conversion needs of a client session. The client session
// implements it; tests use a scripted fake.
#include <qorvex/records.h>

#include <cstdint>
#include <optional>
#include <string>

#include "device/types/device_type_code.hpp"

namespace qorvex {

class ClientCommand;

// A request awaiting its asynchronous reply.
struct TrackedRequest {
  std::uint32_t command = 0;
  std::string path;
};

class AsyncRequestTracker {
public:
  virtual ~AsyncRequestTracker() = default;
  virtual std::optional<TrackedRequest> lookup(std::uint32_t tag) const = 0;
  virtual void stopTracking(std::uint32_t tag) = 0;
};

class PollSession {
public:
  virtual ~PollSession() = default;
  // The buffer into which pollEventRaw polls.
  virtual QXEvent& eventBuffer() = 0;
  // Polls the next received event into `event`, or leaves it without value
  // (value type 0 or count 0) when none came within the time-out.
  virtual void pollEventRaw(QXEvent& event, std::uint64_t timeoutMs) = 0;
  // The same, for a caller that is done with the event before it polls
  // again: the values may stay in the receive buffer (`event.value` points
  // at them) instead of being copied into the event.
  virtual void pollEventLending(QXEvent& event, std::uint64_t timeoutMs) { pollEventRaw(event, timeoutMs); }
  // Whether received data of `path` was dropped before it was polled (the
  // receive queue was full) since the last time this was asked; forgets it.
  virtual bool takeDataLoss(const std::string& path) {
    (void)path;
    return false;
  }
  // The number the connection gave the path of the event the last poll
  // returned: within one generation it stands for that path (whatever its
  // case) alone, and no two numberings share a generation. Lets the poll
  // find the path's record without looking the path up again.
  struct PathNumber {
    std::uint32_t number = 0;
    std::uint64_t generation = 0;
  };
  virtual std::optional<PathNumber> polledPathNumber() const { return std::nullopt; }
  // Runs the command at once on the calling thread through the session's
  // command processor.
  virtual void runPollCommand(ClientCommand& command) = 0;
  // Seconds per timestamp tick of the device that owns the path.
  virtual double getTimeBase(const std::string& path) = 0;
  // The device's "system/properties/maxdemodrate".
  virtual double getMaxDemodRate(const std::string& path) = 0;
  // The type of the device with this id, read when first needed.
  virtual DeviceTypeCode deviceType(const std::string& deviceId) = 0;
};

}  // namespace qorvex
