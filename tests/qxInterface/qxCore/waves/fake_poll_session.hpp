#pragma once
// A scripted session for the poll commands: events are handed out in order,
// one per poll; an exhausted script polls as "nothing received".
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "qxInterface/qxCore/waves/poll_commands.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"

namespace qorvex::testing {

class FakeTracker final : public AsyncRequestTracker {
public:
  std::optional<TrackedRequest> lookup(std::uint32_t tag) const override {
    auto it = requests.find(tag);
    if (it == requests.end()) return std::nullopt;
    return it->second;
  }
  void stopTracking(std::uint32_t tag) override { requests.erase(tag); }

  std::map<std::uint32_t, TrackedRequest> requests;
};

class FakePollSession final : public PollSession {
public:
  explicit FakePollSession(int apiLevel = 6, AsyncRequestTracker* tracker = nullptr)
      : buffer_(std::make_unique<QXEvent>()), runner(*this, apiLevel, tracker) {}

  // `number`: the connection's number of the event's path, if it gave one.
  void push(std::unique_ptr<QXEvent> event, std::optional<PathNumber> number = std::nullopt) {
    script_.push_back(std::move(event));
    numbers_.push_back(number);
  }

  // An event to script next: the last one handed out, as that test built it,
  // or a new zeroed one. A test of many events then does not allocate and
  // clear a value area for each (megabytes each: seconds on a busy machine).
  std::unique_ptr<QXEvent> reusableEvent() {
    if (spare_) return std::move(spare_);
    return std::make_unique<QXEvent>();
  }

  QXEvent& eventBuffer() override { return *buffer_; }
  void pollEventRaw(QXEvent& event, std::uint64_t timeoutMs) override {
    ++polls;
    lastTimeout = timeoutMs;
    event.valueType = 0;
    event.count = 0;
    polledNumber_.reset();
    if (script_.empty()) return;
    std::memcpy(&event, script_.front().get(), sizeof(QXEvent));
    event.value.untyped = event.data;
    spare_ = std::move(script_.front());
    script_.pop_front();
    polledNumber_ = numbers_.front();
    numbers_.pop_front();
  }
  std::optional<PathNumber> polledPathNumber() const override { return polledNumber_; }
  bool takeDataLoss(const std::string& path) override { return droppedUnpolled.erase(path) != 0; }
  void runPollCommand(ClientCommand& command) override { command.accept(runner); }
  double getTimeBase(const std::string&) override { return timebase; }
  double getMaxDemodRate(const std::string&) override { return maxDemodRate; }
  DeviceTypeCode deviceType(const std::string&) override {
    ++deviceTypeQueries;
    return type;
  }

  double timebase = 1.0 / 60e6;
  double maxDemodRate = 60e6;  // one tick per sample spacing unit
  DeviceTypeCode type = DeviceTypeCode::BriskQA2;
  int polls = 0;
  int deviceTypeQueries = 0;
  // Paths whose data the connection dropped unpolled, until a poll takes it.
  std::set<std::string> droppedUnpolled;
  std::uint64_t lastTimeout = 0;

private:
  std::deque<std::unique_ptr<QXEvent>> script_;
  std::deque<std::optional<PathNumber>> numbers_;
  std::optional<PathNumber> polledNumber_;
  std::unique_ptr<QXEvent> buffer_;
  std::unique_ptr<QXEvent> spare_;  // the event last handed out

public:
  detail::PollCommandRunner runner;
};

// An event carrying one transfer block record.
inline std::unique_ptr<QXEvent> vectorEvent(std::uint32_t valueType, const std::string& path,
                                            const std::vector<std::uint8_t>& block) {
  auto e = std::make_unique<QXEvent>();
  e->valueType = valueType;
  e->count = 1;
  std::memset(e->path, 0, sizeof e->path);
  std::memcpy(e->path, path.data(), std::min(path.size(), sizeof e->path - 1));
  std::memset(e->data, 0, 4096);
  std::memcpy(e->data, block.data(), block.size());
  e->value.untyped = e->data;
  return e;
}

}  // namespace qorvex::testing
