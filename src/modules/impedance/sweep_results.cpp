#include "modules/impedance/sweep_results.hpp"

#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

CoreSweeperWave& lastSweepWave(CoreNodeTree& tree, const std::string& path) {
  const auto found = tree.find(path);
  auto* node = found == tree.end() ? nullptr : dynamic_cast<qxData<CoreSweeperWave>*>(found->second.get());
  if (node == nullptr || node->chunks.empty() || node->chunks.back()->data.empty())
    QX_THROW(QXException("The sweep delivered no result for " + path + "."));
  return node->chunks.back()->data.front();
}

}  // namespace qorvex
