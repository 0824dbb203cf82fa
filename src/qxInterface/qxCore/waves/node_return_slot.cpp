#include "qxInterface/qxCore/waves/node_return_slot.hpp"

#include <utility>

namespace qorvex {

std::shared_ptr<QxNode> NodeReturnSlot::lend(std::unique_ptr<QxNode> node,
                                             const std::shared_ptr<NodeReturnSlot>& slot) {
  // Should the control block fail to be made, the deleter frees the node.
  return std::shared_ptr<QxNode>(node.release(), GiveBack{slot});
}

std::unique_ptr<QxNode> NodeReturnSlot::take() {
  const std::lock_guard lock(mutex_);
  return std::move(returned_);
}

void NodeReturnSlot::close() {
  std::unique_ptr<QxNode> freed;
  const std::lock_guard lock(mutex_);
  closed_ = true;
  freed = std::move(returned_);
}

void NodeReturnSlot::giveBack(QxNode* node) noexcept {
  // Declared before the lock: a node not kept is freed after the lock is released.
  std::unique_ptr<QxNode> owned(node);
  try {
    const std::lock_guard lock(mutex_);
    if (!closed_ && !returned_) returned_ = std::move(owned);
  } catch (...) {
    // Without the lock the node is simply freed.
  }
}

}  // namespace qorvex
