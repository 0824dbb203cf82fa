// The procedures of the older lock-in families: Tolm in one run step, Pell as
// a small state machine that waits on the instruments between sub-steps.
#include "logging/logger.hpp"
#include "modules/multi-device-sync/sync_strategies.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"

#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qorvex {

using Module = MultiDeviceSyncModule;

std::int32_t Module::MultiDeviceSyncStrategyTolm::synchronize() {
  auto& s = session();
  s.setInt(path(0, "/$device$/system/extclk"), 0);
  s.setInt(path(0, "/$device$/system/syncenable"), 0);
  s.sync();
  double largest = 0.0;
  for (std::size_t i = 0; i < count(); ++i) {
    largest = std::max(largest, static_cast<double>(s.getInt(path(i, "/$device$/status/time"))) * module_->timebase);
  }
  const double t = largest + 1.0;
  for (std::size_t i = 1; i < count(); ++i) {
    s.setInt(path(i, "/$device$/system/extclk"), 1);
    s.setInt(path(i, "/$device$/system/syncenable"), 1);
    s.setDouble(path(i, "/$device$/system/synctime"), t);
  }
  s.sync();
  s.setDouble(path(0, "/$device$/system/synctime"), t);
  s.setInt(path(0, "/$device$/system/syncreset"), 1);
  s.sync();
  s.setInt(path(0, "/$device$/system/syncreset"), 0);
  s.sync();
  module_->setMessage("Sync Done. Monitoring...");
  module_->monitorCounter = 100;
  return monitoring;
}

bool Module::MultiDeviceSyncStrategyTolm::monitor() { return module_->checkTimestamps(0.1); }

void Module::MultiDeviceSyncStrategyTolm::syncOscillatorPhases() {
  module_->setMessage("Osc sync not supported on Tolm.");
}

std::int32_t Module::MultiDeviceSyncStrategyPell::synchronize() {
  switch (step) {
    case 0: arm(); return synchronising;
    case 1: waitForSyncValid(); return synchronising;
    case 2: waitForPulse(); return synchronising;
    case 3:
      if (module_->stepCounter > 50) {
        module_->setMessage("Sync Done. Monitoring...");
        module_->monitorCounter = 100;
        checkHardwareRevisions();
        return monitoring;
      }
      ++module_->stepCounter;
      return synchronising;
    default: return synchronising;
  }
}

void Module::MultiDeviceSyncStrategyPell::arm() {
  auto& s = session();
  for (std::size_t i = 0; i < count(); ++i) {
    s.setInt(path(i, "/$device$/raw/mds/enable"), 0);
    s.setInt(path(i, "/$device$/raw/mds/source"), 1);
  }
  for (std::size_t i = 1; i < count(); ++i) s.setInt(path(i, "/$device$/system/extclk"), 1);
  s.setInt(path(0, "/$device$/raw/mds/drive"), 1);
  for (std::size_t i = 0; i < count(); ++i) {
    s.setInt(path(i, "/$device$/raw/mds/enable"), 1);
    s.setInt(path(i, "/$device$/raw/mds/epsilonlow"), 15);
    s.setInt(path(i, "/$device$/raw/mds/epsilonhigh"), 15);
  }
  module_->setMessage("Waiting for sync pulse on all devices.");
  step = 1;
}

void Module::MultiDeviceSyncStrategyPell::waitForSyncValid() {
  auto& s = session();
  bool allValid = true;
  for (std::size_t i = 0; i < count(); ++i) {
    if (s.getInt(path(i, "/$device$/raw/mds/syncvalid")) != 1) allValid = false;
  }
  if (!allValid) return;
  module_->maxTimestamp = 0;
  for (std::size_t i = 0; i < count(); ++i) {
    module_->maxTimestamp = std::max(module_->maxTimestamp, s.getInt(path(i, "/$device$/raw/mds/timestamp")));
  }
  s.subscribe(path(0, "/$device$/raw/mds/timestamp"));
  module_->setMessage("Waiting for pulse to start sync.");
  step = 2;
}

void Module::MultiDeviceSyncStrategyPell::waitForPulse() {
  auto& s = session();
  CoreNodeTree polled;
  s.pollAndAppend(0.02, 20, polled, 0);
  if (polled.empty()) return;
  s.unsubscribe(path(0, "/$device$/raw/mds/timestamp"));
  const std::int64_t start = module_->maxTimestamp - static_cast<std::int64_t>(-2.0 / module_->timebase);
  for (std::size_t i = 0; i < count(); ++i) s.setInt(path(i, "/$device$/raw/mds/timestamp"), start);
  for (std::size_t i = 0; i < count(); ++i) s.setInt(path(i, "/$device$/raw/mds/dspreset"), 1);
  module_->setMessage("Waiting for synchronization to complete.");
  module_->stepCounter = 0;
  step = 3;
}

namespace {

bool parseRevisionPart(const std::string& text, long& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtol(begin, &end, 10);
  return end != begin && errno != ERANGE;
}

// Major and minor of a "major.minor" text; -1, -1 when it does not parse.
std::pair<long, long> parseRevision(const std::string& text) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, [](char c) { return c == '.'; });
  long major = 0;
  long minor = 0;
  if (pieces.size() < 2 || !parseRevisionPart(pieces[0], major) || !parseRevisionPart(pieces[1], minor)) return {-1, -1};
  return {major, minor};
}

}  // namespace

void Module::MultiDeviceSyncStrategyPell::checkHardwareRevisions() {
  std::vector<std::string> revisions;
  for (std::size_t i = 0; i < count(); ++i) {
    revisions.push_back(session().getString(path(i, "/$device$/system/boardrevisions/0")));
  }
  std::size_t old = 0;
  for (const auto& text : revisions) {
    const auto [major, minor] = parseRevision(text);
    if (major < 1 || (major == 1 && minor < 4)) ++old;
  }
  const bool allSame = std::all_of(revisions.begin(), revisions.end(), [&](const auto& r) { return r == revisions[0]; });
  if (old > 0 && !allSame) {
    module_->appendMessage("\nWarning: found " + std::to_string(old) + " out of " + std::to_string(count()) +
                           " devices with hardware revision < 1.4. Degraded precision is expected.");
  }
}

bool Module::MultiDeviceSyncStrategyPell::monitor() {
  if (!module_->checkTimestamps(0.5)) return false;
  try {
    for (std::size_t i = 0; i < count(); ++i) {
      if (session().getInt(path(i, "/$device$/raw/mds/armed")) != 1) {
        module_->setMessage("Device " + module_->deviceName(i) + " not able to synchronize.");
        return false;
      }
    }
  } catch (const std::exception&) {
    module_->setMessage("Unable to get armed state from all devices.");
    return false;
  }
  return true;
}

void Module::MultiDeviceSyncStrategyPell::reset() {
  for (std::size_t i = 0; i < count(); ++i) {
    session().setInt(path(i, "/$device$/raw/mds/enable"), 0);
    session().setInt(path(i, "/$device$/raw/mds/source"), 0);
    session().setInt(path(i, "/$device$/raw/mds/drive"), 0);
  }
}

void Module::MultiDeviceSyncStrategyPell::syncOscillatorPhases() {
  for (std::size_t i = 0; i < count(); ++i) {
    session().setInt(path(i, "/$device$/raw/mds/oscresetmask"), std::int64_t{4294967295});
    session().setInt(path(i, "/$device$/raw/mds/oscreset"), 1);
  }
  module_->pause(std::chrono::milliseconds(1000));
}

}  // namespace qorvex
