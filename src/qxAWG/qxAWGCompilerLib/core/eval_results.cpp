#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"

#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

namespace qorvex::awg {

EvalResults::EvalResults(VarType type) { setVarType(type); }

void EvalResults::setValue(const EvalResultValue& value) { values.assign(1, value); }

void EvalResults::setConstValue(const Value& value) { setFullValue(vtCONST, akNONE, value, -1); }

void EvalResults::setConstDouble(double value) { setFullValue(vtCONST, akNONE, Value(value), -1); }

void EvalResults::setVarType(VarType type) { setFullValue(type, akNONE, Value(), -1); }

void EvalResults::setStringValue(VarType type, const std::string& text) {
  setFullValue(type, akNONE, Value(text), -1);
}

void EvalResults::setTypedValue(VarType type, const Value& value) { setFullValue(type, akNONE, value, -1); }

void EvalResults::setRegisterValue(VarType type, std::int32_t reg) { setFullValue(type, akNONE, Value(), reg); }

void EvalResults::setKindValue(VarType type, ArgKind kind, const Value& value) {
  setFullValue(type, kind, value, -1);
}

void EvalResults::setFullValue(VarType type, ArgKind kind, const Value& value, std::int32_t reg) {
  values.assign(1, EvalResultValue{type, kind, value, reg});
}

void EvalResults::appendAsm(const AsmEntry& entry) { asmList.push_back(entry); }

void EvalResults::appendAsmList(const AsmList& list) { asmList.insert(asmList.end(), list.begin(), list.end()); }

void EvalResults::appendAsmList(AsmList&& list) { appendMovedEntries(asmList, std::move(list)); }

void EvalResults::setTimingId(std::int32_t id) {
  timingElementId = id;
  for (auto& entry : asmList) entry.timingElement = id;
}

VarType EvalResults::singleVarType() const { return values.size() == 1 ? values.front().varType : vtNONE; }

ArgKind EvalResults::singleArgKind() const { return values.size() == 1 ? values.front().argKind : akNONE; }

bool EvalResults::singleVarTypeIs(VarType t) const {
  return values.size() == 1 ? values.front().varType == t : t == vtNONE;
}

bool EvalResults::singleVarTypeIsEither(VarType a, VarType b) const {
  const auto t = singleVarType();
  return t == a || t == b;
}

Value EvalResults::lastValue() const { return values.empty() ? Value() : values.back().value; }

EvalResultsPtr makeEvalResults() { return std::make_shared<EvalResults>(); }

EvalResultsPtr makeVoidResults() { return std::make_shared<EvalResults>(vtVOID); }

std::shared_ptr<Node> lastNode(const std::shared_ptr<Node>& head) { return Node::lastOfChain(head); }

}  // namespace qorvex::awg
