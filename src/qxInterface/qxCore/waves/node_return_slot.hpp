#pragma once
// Where a node that a poll made for one path goes once its last owner lets
// go of it, so that the path's node in a later poll reuses its element memory
// instead of allocating and growing it anew. Owners may let go on any thread;
// nothing still held by anyone is ever reused.
#include <memory>
#include <mutex>

#include "qxInterface/qxCore/nodes/qx_node.hpp"

namespace qorvex {

class NodeReturnSlot {
public:
  // `node` shared, coming back to `slot` when its last owner lets go.
  static std::shared_ptr<QxNode> lend(std::unique_ptr<QxNode> node, const std::shared_ptr<NodeReturnSlot>& slot);

  // The node that came back, if any; the slot is empty afterwards.
  std::unique_ptr<QxNode> take();
  // Frees what came back; nodes that come back later are freed at once.
  void close();

private:
  struct GiveBack {
    std::shared_ptr<NodeReturnSlot> slot;
    void operator()(QxNode* node) const noexcept { slot->giveBack(node); }
  };
  void giveBack(QxNode* node) noexcept;

  std::mutex mutex_;
  std::unique_ptr<QxNode> returned_;
  bool closed_ = false;
};

}  // namespace qorvex
