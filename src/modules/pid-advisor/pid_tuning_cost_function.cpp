#include "modules/pid-advisor/pid_tuning_cost_function.hpp"

#include "logging/logger.hpp"
#include "modules/pid-advisor/pid_fit_problem.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"
#include "utils/text/ascii_case.hpp"

#include <qorvex/records.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace qorvex {

namespace {

constexpr char errorStreamTemplate[] = "/$device$/pids/$pid$/stream/error";
constexpr double requestedStreamRate = 220000.0;
constexpr std::uint64_t pollTimeoutMs = 200;
constexpr std::chrono::milliseconds minimumSampleTimeout{2000};

const char* leafOf(std::int64_t bit) {
  switch (bit) {
    case 1: return "p";
    case 2: return "i";
    case 4: return "d";
    default: return "dlimittimeconstant";
  }
}

const char* logNameOf(std::int64_t bit) {
  switch (bit) {
    case 1: return " P = ";
    case 2: return " I = ";
    case 4: return " D = ";
    default: return " D Limit TC = ";
  }
}

}  // namespace

PidTuningCostFunction::PidTuningCostFunction(ClientSession& session, std::string device, std::int64_t index,
                                             PidDeviceProfile profile, PidAdvisorSettings settings,
                                             const std::atomic<bool>* interrupt)
    : session_(session),
      device_(std::move(device)),
      index_(index),
      substitutions_("device", device_),
      profile_(std::move(profile)),
      settings_(std::move(settings)),
      interrupt_(interrupt),
      event_(std::make_shared<QXEvent>()),
      record_(std::make_shared<PidTuningRecord>()),
      timeoutOverride_(std::make_shared<std::chrono::milliseconds>(0)) {
  fillPathPlaceholderNumber(substitutions_, "pid", static_cast<std::uint64_t>(index_));
  session_.subscribe(NodePath(streamPath()));
  session_.setDouble(NodePath(nodePath("stream/rate")), requestedStreamRate);
}

PidTuningCostFunction::~PidTuningCostFunction() {
  try {
    session_.unsubscribe(NodePath(substitutions_.apply(errorStreamTemplate)));
  } catch (const QXException&) {
    QX_LOG(warning) << "Could not unsubscribe PID stream.";
  } catch (const threading::WaitInterrupted&) {
    // The module's stop gave up its waits on the server: the stream goes
    // with the session.
  }
}

std::string PidTuningCostFunction::streamPath() const { return substitutions_.apply(errorStreamTemplate); }

std::string PidTuningCostFunction::nodePath(const std::string& leaf) const {
  return substitutions_.apply("/$device$/pids/$pid$/" + leaf);
}

std::chrono::milliseconds PidTuningCostFunction::sampleTimeout() const {
  if (timeoutOverride_->count() > 0) return *timeoutOverride_;
  const auto averaging = std::chrono::milliseconds(static_cast<std::int64_t>(
      std::min(10.0 * settings_.tunerAverageTime * 1000.0, 1e12)));
  return std::max(minimumSampleTimeout, averaging);
}

std::vector<double> PidTuningCostFunction::startPoint() {
  std::vector<double> start;
  for (const auto bit : pidTermBits)
    if ((settings_.tunerMode & bit) != 0) start.push_back(session_.getDouble(NodePath(nodePath(leafOf(bit)))));
  return start;
}

void PidTuningCostFunction::write(const std::vector<double>& values) {
  std::ostringstream line;
  std::size_t j = 0;
  for (const auto bit : pidTermBits) {
    if ((settings_.tunerMode & bit) == 0 || j >= values.size()) continue;
    session_.setDouble(NodePath(nodePath(leafOf(bit))), values[j]);
    line << logNameOf(bit) << values[j];
    ++j;
  }
  QX_LOG(debug) << line.str();
}

double PidTuningCostFunction::streamRate() {
  session_.sync();
  return session_.getDouble(NodePath(nodePath("stream/rate")));
}

double PidTuningCostFunction::operator()(const std::vector<double>& values) {
  write(values);
  const double due = streamRate() * settings_.tunerAverageTime;
  const std::uint64_t n = due >= 1.0 && std::isfinite(due) ? static_cast<std::uint64_t>(due) : 0;
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();

  const std::string wanted = streamPath();
  const auto timeout = sampleTimeout();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::uint64_t gathered = 0;
  double mean = 0.0;
  double m2 = 0.0;
  QXEvent& event = *event_;
  while (gathered < n) {
    if (interrupt_ != nullptr && interrupt_->load()) QX_THROW(QXInterruptException("PID tuning interrupted."));
    if (std::chrono::steady_clock::now() > deadline)
      QX_THROW(QXTimeoutException("No sample of " + streamPath() + " within " + std::to_string(timeout.count()) +
                                  " ms."));
    event.valueType = 0;
    event.count = 0;
    session_.pollEventRaw(event, pollTimeoutMs);
    if (event.valueType == 0 || event.count == 0) continue;
    const std::string_view path(event.path, strnlen(event.path, sizeof(event.path)));
    if (!asciiEqualIgnoringCase(path, wanted)) continue;
    deadline = std::chrono::steady_clock::now() + timeout;
    const auto* values = event.value.untyped != nullptr ? static_cast<const std::uint8_t*>(event.value.untyped)
                                                        : event.data;
    for (std::uint32_t k = 0; k < event.count && gathered < n; ++k) {
      // Plain doubles, or (timestamp, value) pairs of 16 bytes.
      double x;
      if (event.valueType == QX_VALUE_TYPE_DOUBLE)
        std::memcpy(&x, values + 8 * k, sizeof x);
      else
        std::memcpy(&x, values + 16 * k + 8, sizeof x);
      ++gathered;
      const double previous = mean;
      mean += (x - mean) / static_cast<double>(gathered);
      m2 += (x - mean) * (x - previous);
    }
  }
  const double variance = m2 / static_cast<double>(gathered);
  const double cost = variance * variance + mean * mean;
  PidTuningRecord& record = *record_;
  ++record.evaluations;
  if (std::isfinite(cost) && cost < record.bestCost) {
    record.bestCost = cost;
    record.bestValues = values;
  }
  return cost;
}

}  // namespace qorvex
