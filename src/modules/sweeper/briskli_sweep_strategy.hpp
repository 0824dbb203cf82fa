#pragma once
// The sweep strategy of the Brisk lock-in sweeper: steps the device through
// the grid points and follows the polled demodulator data of every subscribed
// path through synchronisation and processing until each point's statistics
// are complete. Everything runs on the module's thread: a poll task that
// re-posts itself on the module's task queue, and data-stream connections.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "modules/sweeper/brisk_sweeper_parameters.hpp"
#include "modules/sweeper/briskli_node_data_sync.hpp"
#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"
#include "threading/task.hpp"
#include "utils/data_stream/connection.hpp"

namespace qorvex {

class ClientSession;

// The module's queue of work for its run step: one task per step.
using BriskTaskQueue = std::deque<std::unique_ptr<threading::Task>>;

// Where the complete statistics of a point go, one path at a time.
class StatisticsSink {
public:
  virtual ~StatisticsSink() = default;
  virtual void consume(const std::string& path, const StatisticsHolder& statistics) = 0;
};

class BriskSweepStrategy {
public:
  virtual ~BriskSweepStrategy() = default;
  // Builds a fresh chain (any earlier one is freed) and starts the pass at point 0.
  virtual void start(const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters) = 0;
  // Ends the pass: no further poll is posted, and the chain is disconnected and freed.
  virtual void stop() = 0;
};

namespace detail {
// What the poll tasks of one pass share: the session, the poll output and the poll time.
struct BriskliPollState;
}  // namespace detail

class BriskliSweepStrategy final : public BriskSweepStrategy {
public:
  BriskliSweepStrategy(ClientSession& session, BriskTaskQueue& tasks, StatisticsSink& sink);
  ~BriskliSweepStrategy() override;

  // Throws "The BRISKLI sweeper only supports demodulator data." for a
  // subscribed path of another kind.
  void start(const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters) override;
  void stop() override;

  std::uint64_t remainingPoints() const noexcept { return remainingPoints_; }
  // Hands data to the chain as a poll would: the poll output of the pass.
  void deliverPolled(PolledData data);

private:
  std::uint64_t remainingPoints_ = 0;
  ClientSession& session_;
  BriskTaskQueue& tasks_;
  StatisticsSink& sink_;
  std::shared_ptr<detail::BriskliPollState> poll_;
  data_stream::ScopedConnection chain_;
};

}  // namespace qorvex
