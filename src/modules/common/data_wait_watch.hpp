#pragma once
// Says once what a measurement waits for when its data has not come for a
// while. A measurement that waits for data which never comes (a demodulator
// not enabled, a server that stopped answering) would otherwise stand still
// without a word; it goes on waiting after the warning, as it must.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace qorvex {

class DataWaitWatch {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Quiet time before the warning, on top of the time the awaited data may
  // take by the measurement's own settings.
  static constexpr std::chrono::seconds quietLimit{10};

  explicit DataWaitWatch(Clock clock = std::chrono::steady_clock::now);

  // The measurement (re)started or moved on: the wait starts again and may
  // be said again; `expected` is how long the next data may take anyway.
  void restart(std::chrono::steady_clock::duration expected = {});
  // Called while the measurement waits: once the wait is longer than the
  // expected time plus quietLimit, writes the warning `describe(seconds)`
  // gives on the console (once a wait). Returns whether it warned now.
  bool check(const std::function<std::string(double waitedSeconds)>& describe);
  // The shape every such warning has: "<stalled> for <whole seconds> s<detail>
  // The <waiter> goes on waiting."; `detail` says what is awaited and asks
  // what may be wrong.
  static std::string describe(std::string_view stalled, double waitedSeconds, std::string_view detail,
                              std::string_view waiter);

private:
  Clock clock_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::duration allowed_{quietLimit};
  bool said_ = false;
};

}  // namespace qorvex
