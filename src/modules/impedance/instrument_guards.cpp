#include "modules/impedance/instrument_guards.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

namespace {

NodePath node(const std::string& device, const std::string& relative) { return NodePath("/" + device + "/" + relative); }

std::string limitNode(const char* base, const char* list, std::size_t index, const char* leaf) {
  return std::string(base) + list + "/" + std::to_string(index) + "/" + leaf;
}

// The open step's limits: (range, frequency).
// Never destroyed: threads left running at exit may still read them.
const auto& openLimits4T =
    *new ComplexList{{0.01, 1e7}, {0.001, 300000.0}, {1e-5, 2000.0}, {}, {}, {}, {}, {}};
const auto& openLimits2T =
    *new ComplexList{{0.01, 1e7}, {0.001, 300000.0}, {1e-4, 50000.0}, {1e-5, 2000.0}, {}, {}, {}, {}};

template <class Undo>
void undo(const char* warning, Undo&& action) {
  try {
    action();
  } catch (const std::exception& e) {
    QX_LOG(warning) << warning << " " << e.what();
  } catch (const threading::WaitInterrupted&) {
    // The module's stop gave up its waits on the server: nothing is undone.
    QX_LOG(warning) << warning << " The module was stopped.";
  }
}

}  // namespace

SetOpenFreqLimits::SetOpenFreqLimits(const std::string& device, ClientSession& session)
    : device_(device), session_(session) {
  saveInstrumentLimits();
  writeLimits(openLimits4T, openLimits2T);
  QX_LOG(debug) << "SetOpenFreqLimits: Successfully set frequency limits for open measurement.";
}

SetOpenFreqLimits::~SetOpenFreqLimits() {
  undo("SetOpenFreqLimits: Could not restore original Frequency Limits to nodes.", [this] {
    writeLimits(saved_.freqLimit4T, saved_.freqLimit2T);
    QX_LOG(debug) << "SetOpenFreqLimits: Restored original Frequency limits.";
  });
}

void SetOpenFreqLimits::saveInstrumentLimits() {
  constexpr const char* base = "system/impedance/";
  for (std::size_t i = 0; i < 8; ++i) {
    const double freq4T = session_.getDouble(node(device_, limitNode(base, "freqlimit4T", i, "freq")));
    const double range4T = session_.getDouble(node(device_, limitNode(base, "freqlimit4T", i, "range")));
    const double freq2T = session_.getDouble(node(device_, limitNode(base, "freqlimit2T", i, "freq")));
    const double range2T = session_.getDouble(node(device_, limitNode(base, "freqlimit2T", i, "range")));
    saved_.freqLimit4T.emplace_back(range4T, freq4T);
    saved_.freqLimit2T.emplace_back(range2T, freq2T);
  }
  if (saved_.freqLimit4T.size() != 8 || saved_.freqLimit2T.size() != 8) {
    QX_LOG(warning) << "SetOpenFreqLimits: failed to save original frequency limits. Will use default values.";
    saved_.setDefaultFreqLimits();
  }
}

void SetOpenFreqLimits::writeLimits(const ComplexList& limits4T, const ComplexList& limits2T) {
  constexpr const char* base = "raw/impedance/calib/";
  for (std::size_t i = 0; i < 8 && i < limits4T.size(); ++i) {
    session_.setDouble(node(device_, limitNode(base, "freqlimit4T", i, "freq")), limits4T[i].imag());
    session_.setDouble(node(device_, limitNode(base, "freqlimit4T", i, "range")), limits4T[i].real());
  }
  for (std::size_t i = 0; i < 8 && i < limits2T.size(); ++i) {
    session_.setDouble(node(device_, limitNode(base, "freqlimit2T", i, "freq")), limits2T[i].imag());
    session_.setDouble(node(device_, limitNode(base, "freqlimit2T", i, "range")), limits2T[i].real());
  }
}

InputRangeGuard::InputRangeGuard(const std::string& device, ClientSession& session) : device_(device), session_(session) {
  session_.setInt(node(device_, "imps/0/auto/inputrange"), 0);
  session_.setInt(node(device_, "sigins/0/autorange"), 1);
}

InputRangeGuard::~InputRangeGuard() {
  undo("Could not change back to auto mode after compensation.",
       [this] { session_.setInt(node(device_, "imps/0/auto/inputrange"), 1); });
}

TwoTerminalModeGuard::TwoTerminalModeGuard(const std::string& device, ClientSession& session)
    : device_(device), session_(session) {
  session_.setInt(node(device_, "imps/0/mode"), 1);
}

TwoTerminalModeGuard::~TwoTerminalModeGuard() {
  undo("Could not change impedance mode after compensation.", [this] { session_.setInt(node(device_, "imps/0/mode"), 0); });
}

VoltageInputOffGuard::VoltageInputOffGuard(std::uint32_t family, const std::string& device, ClientSession& session)
    : device_(device), session_(session) {
  if (family != 4) return;
  session_.setInt(node(device_, "sigins/0/on"), 0);
  switchedOff_ = true;
}

VoltageInputOffGuard::~VoltageInputOffGuard() {
  if (!switchedOff_) return;
  undo("Could not turn voltage on after 2T compensation.", [this] { session_.setInt(node(device_, "sigins/0/on"), 1); });
}

}  // namespace qorvex
