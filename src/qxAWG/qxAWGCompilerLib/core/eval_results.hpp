#pragma once
// What evaluating one syntax-tree node hands to its parent: the operands,
// the instructions generated so far, the head of its prefetch-plan chain,
// a printable text and its timing element. Always held by shared pointer.
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg {

class Node;
class Waveform;

struct EvalResults;
using EvalResultsPtr = std::shared_ptr<EvalResults>;

struct EvalResults {
  EvalResults() = default;
  // One value of the type, kind 0, no Value, no register (the built-ins' void result).
  explicit EvalResults(VarType type);

  std::vector<EvalResultValue> values;
  AsmList asmList;
  bool returns = false;
  std::shared_ptr<Node> node;
  std::shared_ptr<Waveform> waveform;
  std::string text;
  std::int32_t timingElementId = -1;
  EvalResultsPtr arrayElement;
  // An error was reported for this expression and it has no value: what
  // uses it reports nothing more (the first error is the cause).
  bool failed = false;

  // Each setter replaces the values by exactly one.
  void setValue(const EvalResultValue& value);
  void setConstValue(const Value& value);
  void setConstDouble(double value);
  void setVarType(VarType type);
  void setStringValue(VarType type, const std::string& text);
  void setTypedValue(VarType type, const Value& value);
  void setRegisterValue(VarType type, std::int32_t reg);
  void setKindValue(VarType type, ArgKind kind, const Value& value);
  void setFullValue(VarType type, ArgKind kind, const Value& value, std::int32_t reg);

  void appendAsm(const AsmEntry& entry);
  void appendAsmList(const AsmList& list);
  // Moves the entries of a list that is no longer needed.
  void appendAsmList(AsmList&& list);

  // Stamps this result and every entry of its list with the element id.
  void setTimingId(std::int32_t id);

  // Of the only value; 0 when there are none or several.
  VarType singleVarType() const;
  ArgKind singleArgKind() const;
  // With exactly one value: its type is t; otherwise: t is 0.
  bool singleVarTypeIs(VarType t) const;
  bool singleVarTypeIsEither(VarType a, VarType b) const;
  // The Value of the last value (not only of a single one); empty when none.
  Value lastValue() const;
};

EvalResultsPtr makeEvalResults();
// A result holding one void value, as most built-ins return.
EvalResultsPtr makeVoidResults();

// The last node of a plan chain joined through successor links; head must be set.
std::shared_ptr<Node> lastNode(const std::shared_ptr<Node>& head);

}  // namespace qorvex::awg
