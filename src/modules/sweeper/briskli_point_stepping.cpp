#include "modules/sweeper/briskli_point_stepping.hpp"

#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

GridPointStepper::GridPointStepper(ClientSession& session, const ConstBriskSweeperParameters& view,
                                   BriskSweeperParameters& parameters)
    : session_(session), view_(view), parameters_(parameters) {
  writeSettings(0);
  parameters_.gridPointIndex.set(0);
}

void GridPointStepper::advance() {
  const std::uint64_t next = parameters_.gridPointIndex.get() + 1;
  if (next != view_.gridSettings.size()) writeSettings(next);
  parameters_.gridPointIndex.set(next);
}

void GridPointStepper::writeSettings(std::uint64_t point) {
  if (point >= view_.gridSettings.size()) return;
  // Plain sets: each has taken effect before the index handlers run.
  for (const GridSetting& s : view_.gridSettings[point]) {
    const NodePath path("/" + view_.device + "/" + s.path);
    if (s.value.index() == 0) {
      session_.setInt(path, std::get<std::int64_t>(s.value));
    } else {
      session_.setDouble(path, std::get<double>(s.value));
    }
  }
}

BriskliStatisticsSink::BriskliStatisticsSink(std::uint64_t expectedPaths, Consume consume,
                                             std::uint64_t& remainingPoints, GridPointStepper& stepper)
    : expectedPaths_(expectedPaths), consume_(std::move(consume)), remainingPoints_(remainingPoints), stepper_(stepper) {}

void BriskliStatisticsSink::receive(const std::string& path, StatisticsHolder statistics) {
  if (remainingPoints_ == 0) return;
  pending_.insert_or_assign(path, std::move(statistics));
  if (pending_.size() < expectedPaths_) return;
  for (const auto& [p, s] : pending_) consume_(p, s);
  pending_.clear();
  --remainingPoints_;
  stepper_.advance();
}

}  // namespace qorvex
