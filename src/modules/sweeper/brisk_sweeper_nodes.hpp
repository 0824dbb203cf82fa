#pragma once
// The parameter set of the Brisk lock-in sweeper: declares the sweeper's
// parameters, keeps the values the sweep stages share, and reacts to
// parameter changes, subscriptions and the device choice.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modules/common/module_param_factory.hpp"
#include "modules/sweeper/brisk_sweeper_parameters.hpp"
#include "modules/sweeper/demodulators_mastermind.hpp"

namespace qorvex {

class ClientSession;

class BriskSweeperNodes {
public:
  // `onChange` requests a new pass; it must not be empty.
  BriskSweeperNodes(ModuleParamFactory factory, std::string moduleName, ClientSession& session,
                    std::function<void()> onChange);

  BriskSweeperParameters& parameters() noexcept { return parameters_; }
  const ConstBriskSweeperParameters& view() const noexcept { return view_; }
  std::uint64_t loopcount() const noexcept { return loopcount_; }
  bool endless() const noexcept { return endless_; }
  std::uint64_t historylength() const noexcept { return historylength_; }

  // True (and clearhistory back at 0, a new pass) when a clear was asked for.
  bool clearHistoryRequested();
  void subscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  void unsubscribeAll();

  SweepGrid makeRawGridPoints() const;
  SweepGrid makeGridPoints() const;

private:
  void declare(ModuleParamFactory& factory);
  void newPass();
  void onChangeDevice();
  void onChangeGridNode();
  void onChangeGrid();
  void applyOrderRule();
  void onGridPointIndex(std::uint64_t index);

  BriskSweeperParameters parameters_;
  ConstBriskSweeperParameters view_;
  ClientSession& session_;
  std::function<void()> onChange_;
  std::string moduleName_;
  std::string gridNode_;
  std::chrono::steady_clock::time_point sweepStartTime_;
  std::uint64_t loopcount_ = 1;
  std::uint64_t historylength_ = 100000;
  bool endless_ = false;
  DemodulatorsMastermind demodulators_;
  SettlingTimeMastermind settling_;

  std::shared_ptr<ModuleParamString> device_;
  std::shared_ptr<ModuleParamDouble> start_;
  std::shared_ptr<ModuleParamDouble> stop_;
  std::shared_ptr<ModuleParamInt> samplecount_;
  std::shared_ptr<ModuleParamDouble> settlingTime_;
  std::shared_ptr<ModuleParamDouble> settlingTc_;
  std::shared_ptr<ModuleParamDouble> settlingInaccuracy_;
  std::shared_ptr<ModuleParamInt> xmapping_;
  std::shared_ptr<ModuleParamInt> phaseunwrap_;
  std::shared_ptr<ModuleParamInt> bandwidthcontrol_;
  std::shared_ptr<ModuleParamInt> order_;
  std::shared_ptr<ModuleParamDouble> bandwidth_;
  std::shared_ptr<ModuleParamDouble> maxbandwidth_;
  std::shared_ptr<ModuleParamInt> bandwidthoverlap_;
  std::shared_ptr<ModuleParamDouble> omegasuppression_;
  std::shared_ptr<ModuleParamInt> clearhistory_;
  std::shared_ptr<ModuleParamDouble> remainingtime_;
  ScopedSubscription remainingTimeConnection_;
};

// "/dev8/multiband/sigins0/oscs1" becomes "/dev8/multiband/sigins/0/oscs/1".
std::string expandMultibandGridNode(const std::string& text);

}  // namespace qorvex
