#include "qxInterface/qxCore/session/session_node_rules.hpp"

#include "nodes/common/node_props.hpp"
#include "nodes/common/node_props_texts.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"

namespace qorvex {

const NodeProps& sessionNodeProps() {
  // Never destroyed: sessions of module threads may outlive static teardown.
  static const NodeProps* const props = [] {
    auto* p = new NodeProps(makeNodeRulesContext());
    p->addPreprocessor(&briskWaveformPreprocessor());
    return p;
  }();
  return *props;
}

}  // namespace qorvex
