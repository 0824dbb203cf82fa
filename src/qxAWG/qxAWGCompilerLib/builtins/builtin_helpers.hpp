#pragma once
// Small pieces the built-in handlers share beyond the registry's helpers.
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"

#include <memory>

namespace qorvex::awg {

class Node;

// The node becomes the results' plan node, or the successor of the one
// they carry.
void attachNode(EvalResults& results, const std::shared_ptr<Node>& node);

// The program's external trigger source; DIO and Varsel exclude each other.
enum ExternalTriggerMode : std::int32_t { externalTriggerNone = 0, externalTriggerDio = 1, externalTriggerVarsel = 2 };

inline bool isConstOrCvar(const EvalResultValue& v) { return v.varType == vtCONST || v.varType == vtCVAR; }

// The integer value of an argument; a parameter of a user function that
// holds no number yet reads as 0 (it is not range-checked either).
std::int32_t argumentInt(const EvalResultValue& v);

// The 0-based argument a waveform function's error is about (it counts
// from 1, 0 for none).
inline std::uint64_t waveformArgumentIndex(const WaveformGeneratorValueException& e) {
  return e.position() > 0 ? static_cast<std::uint64_t>(e.position() - 1) : 0;
}

// A var in a fresh register, as the reading built-ins return.
EvalResultsPtr makeRegisterResults(std::int32_t reg);

// The numeric value of a const or cvar argument; a parameter of a user
// function that holds no number yet counts as 0, as in argumentInt.
Value argumentNumber(const EvalResultValue& v);

}  // namespace qorvex::awg
