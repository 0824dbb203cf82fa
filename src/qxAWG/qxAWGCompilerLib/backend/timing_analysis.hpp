#pragma once
// Symbolic simulation of the final instruction list: register values as far
// as the program fixes them, the time left on plays, prefetches and waits,
// both ways of a branch that depends on run-time data. The delays between
// timing elements go into the timing graph.
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/timing_graph.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qorvex::awg {

class TimingAnalysisException : public std::exception {
public:
  explicit TimingAnalysisException(std::string message = {}) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.empty() ? "TimingAnalysis Exception" : message_.c_str(); }

private:
  std::string message_;
};

class TimingAnalysis {
public:
  static constexpr std::int32_t defaultStepLimit = 1000000;

  TimingAnalysis(const DeviceConstants& constants, const AsmList& list);

  // Runs from start to the end of every path; forks wait on a work stack,
  // so deep chains of undetermined branches need no deep call stack.
  void simulate(TimingGraph& graph, std::size_t start, TimingDelay delay, std::int32_t element);
  // The delay of one instruction, with its effect on the machine state.
  TimingDelay step(const Assembler& instruction);

  std::int32_t steps() const { return stepCount_; }
  // Simulation steps and the graph's delay walks together; past it the
  // analysis ends with the limit's message.
  void setWorkLimit(std::uint64_t limit) { workLimit_ = limit; }
  // Asked as the work is checked; true ends the analysis, and the compile,
  // by CompileCancelledException.
  void setCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  // Test seam: a lower bound than 10^6 steps.
  void setStepLimit(std::int32_t limit) { stepLimit_ = limit; }

private:
  struct Register {
    std::int32_t value = -1;
    bool undetermined = true;
  };
  struct MachineState {
    std::vector<Register> registers;
    std::int64_t prefetchWait = 0;
    std::int64_t playRemaining = 0;
    std::int64_t storeWait = 0;
    bool storeWaitUndetermined = false;
    std::int32_t rate = 0;
    std::uint16_t channels = 1;
  };
  struct Fork {
    std::size_t branch;  // index of the branch whose target the fork takes
    MachineState state;
    TimingDelay delay;
    std::int32_t element;
  };

  Register& reg(std::int32_t number, const Assembler& instruction);
  std::int64_t playCycles(std::int64_t samples) const;
  std::size_t target(std::size_t branch) const;
  bool guess(const AsmEntry& branch) const;
  bool played(std::int32_t element) const;

  const DeviceConstants& constants_;
  const AsmList& list_;
  std::int32_t stepCount_ = 0;
  std::int32_t stepLimit_ = defaultStepLimit;
  std::uint64_t workLimit_ = UINT64_MAX;
  std::function<bool()> cancelled_;
  MachineState state_;
  std::vector<std::int32_t> visitBudget_;
  std::unordered_set<std::int32_t> playedElements_;
  std::vector<Fork> forks_;
  std::vector<std::size_t> targets_;  // per entry: the first label entry of its label's name, or the list's size
};

// running + step, by the kinds of both.
TimingDelay combineDelays(const TimingDelay& running, const TimingDelay& step);

}  // namespace qorvex::awg
