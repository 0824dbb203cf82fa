#pragma once
// Timing-graph elements as the evaluators make them: ids from a per-thread
// counter that each compile resets, so two compiles of one program on one
// thread give the same ".timing".
#include "qxAWG/qxAWGCompilerLib/backend/timing_graph.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qorvex::awg {

using ElementPtr = std::shared_ptr<TimingElement>;

// Draws the next element id.
ElementPtr makeElement(std::int32_t type, const std::string& code = {}, const ScopeName& scope = "global",
                       std::int32_t line = 0);
void resetTimingElementCounter();

// Records the element and opens a link from it (empty label, never flag clear).
void enterElement(TimingGraph& graph, const TimingElement& element);

}  // namespace qorvex::awg
