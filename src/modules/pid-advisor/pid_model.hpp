#pragma once
// The PID loop as five continuous blocks in a cycle: Input, Demodulator, PID,
// Output and DUT. Built afresh for every calculation from copies of the
// profile and the settings.
#include "modules/pid-advisor/pid_advisor_settings.hpp"
#include "modules/pid-advisor/pid_device_profile.hpp"
#include "qxControlSystems/transfer_fn.hpp"

#include <array>
#include <cstdint>

namespace qorvex {

// The slowest dynamics met while building the blocks.
struct DominantDynamics {
  std::uint64_t integrators = 0;
  std::uint64_t order = 1;
  double timeConstant = 0.0;
};

class PidModel {
public:
  enum Block : std::size_t { input = 0, demodulator = 1, pid = 2, output = 3, dut = 4 };

  // Throws QXException for an input or output selector without a class.
  PidModel(PidDeviceProfile profile, PidAdvisorSettings settings);

  const control::TransferFn& block(std::size_t index) const;
  // The blocks after tfInput up to tfOutput (the whole open loop entered at the
  // controller with fullLoop), and the rest of the cycle back to tfInput.
  control::TransferFn forwardPath(bool fullLoop) const;
  control::TransferFn feedbackPath(bool fullLoop) const;

  double totalTimeConstant() const noexcept { return totalTimeConstant_; }
  const DominantDynamics& dominant() const noexcept { return dominant_; }
  const PidAdvisorSettings& settings() const noexcept { return settings_; }

private:
  void offer(std::uint64_t order, double timeConstant);
  control::TransferFn path(std::int64_t from, std::int64_t to) const;
  void buildInput(std::int32_t inputClass);
  void buildDemodulator(std::int32_t inputClass);
  void buildPid();
  void buildOutput(std::int32_t outputClass);
  void buildDut();

  PidDeviceProfile profile_;
  PidAdvisorSettings settings_;
  double totalTimeConstant_ = 0.0;
  DominantDynamics dominant_;
  std::array<control::TransferFn, 5> blocks_;
};

// A transfer function with its delay replaced by a Pade approximation.
control::TransferFn padeApproximated(const control::TransferFn& tf);

}  // namespace qorvex
