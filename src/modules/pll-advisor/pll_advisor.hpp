#pragma once
// The PLL advisor module ("pllAdvisor"): advises demodulator bandwidth, rate
// and gains for a target closed-loop bandwidth, and models the loop for any
// gains. It never talks to an instrument.
#include "modules/common/basic_core_module.hpp"
#include "modules/pll-advisor/pll_gain_search.hpp"
#include "utils/shared_maker.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qorvex {

class PllAdvisor final : public BasicCoreModule, public SharedMaker<PllAdvisor> {
public:
  PllAdvisor(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
             std::string saveSubFolder);
  ~PllAdvisor() override;

  void onStart() override;
  void loopStep() override;

  // Test seam: runs on the worker thread as each gain search (with 1) or
  // response calculation (with 2) starts. Set it before execute.
  void setCalculationHook(std::function<void(int)> hook) { calculationHook_ = std::move(hook); }

protected:
  double doProgress() override { return 0.0; }

private:
  enum Step : std::int64_t { idle = 0, searchDue = 1, responseDue = 2, resultsDue = 3 };
  // Parameters that publication writes back; a user set of one of them
  // during a calculation wins over the calculated value.
  enum Published : unsigned { pBit = 1, iBit = 2, dBit = 4, rateBit = 8, demodbwBit = 16, orderBit = 32, targetbwBit = 64 };

  void searchGains();
  void calculateResponse();
  void takeOverSearchInputs();
  bool gainParamsChanged() const;
  void recompute();
  void publish();
  void markUserSet(unsigned bit);
  // Sets a parameter from the worker without counting it as a user set.
  template <class P, class V>
  void setOwn(const std::shared_ptr<P>& param, V value);

  PllGains gains_;  // targetBandwidth, filterOrder, demodBandwidth, kp, ki, kd, rate
  double stablePhaseMargin_ = 60.0;
  std::int64_t mode_ = 0;
  double q_ = 1000.0;
  double centerFrequency_ = 10000000.0;
  double pllBandwidth_ = 0.0;
  double phaseMargin_ = 0.0;
  double phaseMarginFrequency_ = 0.0;
  bool stable_ = false;
  std::vector<double> responseFrequencies_;
  std::vector<double> responseReal_;
  std::vector<double> responseImag_;
  std::int64_t step_ = idle;

  unsigned userSetSinceTakeOver_ = 0;
  bool ownSet_ = false;
  // A skipped publication leaves parameters and results apart: recalculate.
  bool recalculationDue_ = false;
  // The results being calculated answer a `calculate` request: only their
  // publication clears it, not that of a recalculation that was running when
  // the request came.
  bool answeringCalculate_ = false;
  std::function<void(int)> calculationHook_;

  std::shared_ptr<ModuleParamDouble> p_, i_, d_, targetbw_, demodbw_, rate_, pllbw_, pm_, pmfreq_, qParam_, center_;
  std::shared_ptr<ModuleParamInt> order_, calculate_, targetfail_, modeParam_, stableParam_;
  std::shared_ptr<ModuleParamCoreAdvisorWave> bode_;
};

}  // namespace qorvex
