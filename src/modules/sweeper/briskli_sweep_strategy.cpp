#include "modules/sweeper/briskli_sweep_strategy.hpp"

#include "modules/sweeper/briskli_node_data_processor.hpp"
#include "modules/sweeper/briskli_point_stepping.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/poll_commands.hpp"
#include "utils/data_stream/node_data_path_dispatcher.hpp"

namespace qorvex {

using PolledDataDispatcher = BasicNodeDataPathDispatcher<NodeData>;

struct detail::BriskliPollState {
  ClientSession& session;
  data_stream::SourceDefinition<PolledData> output;
  std::uint64_t pollTime;
};

namespace {

// One poll of the session; while points remain it queues its successor.
class PollSource final : public threading::Task {
public:
  PollSource(std::shared_ptr<detail::BriskliPollState> state, BriskTaskQueue& tasks,
             const std::uint64_t& remainingPoints)
      : state_(std::move(state)), tasks_(tasks), remainingPoints_(remainingPoints) {}

protected:
  void run() override;

private:
  std::shared_ptr<detail::BriskliPollState> state_;
  BriskTaskQueue& tasks_;
  const std::uint64_t& remainingPoints_;
};

}  // namespace

void PollSource::run() {
  PollNodeData command(state_->pollTime);
  state_->session.runPollCommand(command);
  if (PolledData data = command.takeResult()) state_->output.send(std::move(data));
  if (remainingPoints_ != 0) tasks_.push_back(std::make_unique<PollSource>(state_, tasks_, remainingPoints_));
}

BriskliSweepStrategy::BriskliSweepStrategy(ClientSession& session, BriskTaskQueue& tasks, StatisticsSink& sink)
    : session_(session), tasks_(tasks), sink_(sink) {}

BriskliSweepStrategy::~BriskliSweepStrategy() { stop(); }

void BriskliSweepStrategy::start(const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters) {
  // The stages of an earlier pass must not see the new pass's points.
  chain_ = data_stream::ScopedConnection();
  remainingPoints_ = view.grid.size();
  // A poll task of an earlier pass may still be queued; it keeps its own
  // output, which no longer leads anywhere.
  poll_ = std::make_shared<detail::BriskliPollState>(detail::BriskliPollState{session_, {}, view.pollTime});
  data_stream::AttachedSource<PolledData> head =
      makeSyncStage(DeviceSerial::fromPath("/" + view.device), parameters, session_, poll_->output.state());
  data_stream::Attachments attachments = std::move(head.attachments);

  // Point 0 is written and announced here, after the sync stage listens.
  auto stepper = std::make_shared<GridPointStepper>(session_, view, parameters);
  attachments.push_back(stepper);
  auto statistics = std::make_shared<BriskliStatisticsSink>(
      view.subscribedPaths.size(),
      [this](const std::string& path, const StatisticsHolder& s) { sink_.consume(path, s); }, remainingPoints_,
      *stepper);
  attachments.push_back(statistics);

  auto dispatcher = std::make_unique<PolledDataDispatcher>(makeThrowingDefaultSink<NodeData>());
  for (const NodePath& path : view.subscribedPaths) {
    data_stream::AttachedSource<PathStatistics> stage =
        makePathStage(dispatcher->sourceFor(path.str()).state(), path.str(), view, parameters);
    for (auto& a : stage.attachments) attachments.push_back(std::move(a));
    attachments.push_back(std::make_shared<data_stream::ScopedConnection>(data_stream::connect(
        *stage.source, data_stream::referTo<PathStatistics>(*statistics, [](BriskliStatisticsSink& sink,
                                                                             PathStatistics s) {
          sink.receive(s.first.str(), std::move(s.second));
        }))));
  }
  chain_ = data_stream::connect(*head.source,
                                data_stream::own<PolledData>(std::move(dispatcher),
                                                             [](PolledDataDispatcher& d, PolledData data) {
                                                               d.receive(std::move(data));
                                                             }),
                                std::move(attachments));
  tasks_.push_back(std::make_unique<PollSource>(poll_, tasks_, remainingPoints_));
}

void BriskliSweepStrategy::stop() {
  remainingPoints_ = 0;
  chain_ = data_stream::ScopedConnection();
}

void BriskliSweepStrategy::deliverPolled(PolledData data) {
  if (poll_) poll_->output.send(std::move(data));
}

}  // namespace qorvex
