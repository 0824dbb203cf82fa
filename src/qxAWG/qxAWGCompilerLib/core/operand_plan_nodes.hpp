#pragma once
// Plan nodes that an evaluator took over only as code: an operand's plays
// (a call used as a value, a declaration's initial value, a built-in's
// argument) whose entries reached the result's list while their nodes did
// not reach its plan chain. Without a node an entry emits no instruction,
// so such a play would silently not happen.
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"

namespace qorvex::awg {

// Joins every node of the result's entries that its chain does not reach
// (directly or below a branch or loop) into the chain, in the order of the
// entries, so it runs where its code runs. Assignments' register markers
// stay out, as assignments leave them.
void keepOperandPlanNodes(EvalResults& result);

// The chain of first (an operand's nodes, such as a condition's plays) and
// then then; either may be empty.
std::shared_ptr<Node> joinPlanChains(const std::shared_ptr<Node>& first, const std::shared_ptr<Node>& then);

}  // namespace qorvex::awg
