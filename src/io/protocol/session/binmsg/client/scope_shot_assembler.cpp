#include "io/protocol/session/binmsg/client/scope_shot_assembler.hpp"

namespace qorvex {

ScopeShotAssembler::ScopeShotAssembler(ReceiveQueue& queue, std::shared_ptr<binmsg::TimeTracker> clock,
                                       std::string path, int apiLevel, std::int64_t continuationTimeoutNs)
    : queue_(queue), clock_(clock), path_(std::move(path)), apiLevel_(apiLevel),
      continuation_(clock, continuationTimeoutNs, 0) {}

bool ScopeShotAssembler::addMessage(QXEvent&, QueueCursor& cursor) {
  queue_[cursor.index - 1].consume();
  return false;
}

bool ScopeShotAssembler::checkContinuation(QXEvent&) { return false; }

}  // namespace qorvex
