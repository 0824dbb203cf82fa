#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <array>
#include <utility>

namespace qorvex::awg {

namespace {

// Nodes still to be emptied are chained through the last slot of their own
// child list: releasing a tree takes no memory and so cannot fail, also while
// a compile unwinds from an allocation failure.
void releaseChain(ExpressionPtr node, ExpressionPtr& chain) noexcept {
  while (node) {
    // Shared nodes and leaves free nothing below them.
    if (node.use_count() != 1 || node->children.empty()) return;
    ExpressionPtr next = std::move(node->children.back());
    node->children.back() = std::move(chain);
    chain = std::move(node);
    node = std::move(next);
  }
}

}  // namespace

Expression::~Expression() {
  // Frees the subtree one node at a time, so destruction never recurses
  // more than one level whatever its depth.
  ExpressionPtr chain;
  while (!children.empty()) {
    ExpressionPtr child = std::move(children.back());
    children.pop_back();
    releaseChain(std::move(child), chain);
    while (chain) {
      auto& list = chain->children;
      if (list.size() == 1) {
        // Only the link is left: the node is empty and goes.
        ExpressionPtr done = std::move(chain);
        chain = std::move(done->children.back());
        done->children.pop_back();
        continue;
      }
      // The child before the link comes out; the link moves down a slot.
      ExpressionPtr next = std::move(list[list.size() - 2]);
      list[list.size() - 2] = std::move(list.back());
      list.pop_back();
      releaseChain(std::move(next), chain);
    }
  }
}

ExpressionPtr makeExpression(ExpressionType kind, std::int32_t line) { return std::make_shared<Expression>(kind, line); }

ExpressionPtr cloneExpression(const ExpressionPtr& node) {
  if (!node) return nullptr;
  auto copyFields = [](const Expression& from) {
    auto to = makeExpression(from.kind, from.line);
    to->number = from.number;
    to->name = from.name;
    to->op = from.op;
    to->command = from.command;
    to->declaredType = from.declaredType;
    to->readFlag = from.readFlag;
    to->children.resize(from.children.size());
    return to;
  };
  auto root = copyFields(*node);
  std::vector<std::pair<const Expression*, Expression*>> work{{node.get(), root.get()}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    for (std::size_t i = 0; i < from->children.size(); ++i) {
      if (!from->children[i]) continue;
      to->children[i] = copyFields(*from->children[i]);
      work.emplace_back(from->children[i].get(), to->children[i].get());
    }
  }
  return root;
}

namespace {
template <std::size_t N>
std::string nameOf(const std::array<const char*, N>& names, std::int32_t code, const char* other) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : other;
}
}  // namespace

std::string expressionTypeName(std::int32_t kind) {
  static const std::array<const char*, 13> names{"eCOMMAND", "eFUNCTION", "eFUNCTIONCALL", "eVARIABLE", "eOPERATOR",
                                                 "eARRAY", "eARGLIST", "eDECLLIST", "ePARAMLIST", "eSTMTLIST",
                                                 "eLABEL", "eVARIABLETYPE", "eVALUE"};
  return nameOf(names, kind, "");
}

std::string commandTypeName(std::int32_t kind) {
  static const std::array<const char*, 17> names{"eIF", "eIFELSE", "eSWITCH", "eCASE", "eFOR", "eWHILE",
                                                 "eDOWHILE", "eREPEAT", "eCONDEXPR", "eCONTINUE", "eBREAK",
                                                 "eRETURN", "eNEG", "ePOS", "eINV", "eNOT", "eNOCMD"};
  return nameOf(names, kind, "");
}

std::string operatorTypeName(std::int32_t code) {
  static const std::array<const char*, 21> names{"+", "-", "*",  "/",  "%",  ">>", "<<", ">", "<",  "<=", ">=",
                                                 "==", "!=", "++", "--", "&", "|", "^", "&&", "||", "="};
  return nameOf(names, code, "");
}

std::string varTypeName(std::int32_t type) {
  static const std::array<const char*, 7> names{"notype", "void", "var", "string", "const", "wave", "cvar"};
  return nameOf(names, type, "notype");
}

std::string argKindName(std::int32_t kind) {
  static const std::array<const char*, 4> names{"none", "bool", "arg", "vect"};
  return nameOf(names, kind, "none");
}

ArgKind mergeArgKind(ArgKind a, ArgKind b) {
  if (a == akNONE) return b;
  if (b == akNONE) return a;
  if (a == akARG || b == akARG) return akARG;
  if (a == akBOOL || b == akBOOL) return akBOOL;
  return akNONE;
}

ArgKind numberArgKind(ArgKind a, ArgKind b) {
  const ArgKind merged = mergeArgKind(a, b);
  return merged == akBOOL ? akNONE : merged;
}

VarType resultVarType(std::int32_t left, std::int32_t right) {
  // Rows left, columns right, both in the order none, void, var, string, const, wave, cvar.
  static constexpr VarType table[7][7] = {
      {vtNONE, vtVOID, vtVAR, vtSTRING, vtCONST, vtWAVE, vtCVAR},
      {vtVOID, vtVOID, vtVAR, vtSTRING, vtVAR, vtWAVE, vtVAR},
      {vtVAR, vtVOID, vtVAR, vtSTRING, vtVAR, vtWAVE, vtVAR},
      {vtSTRING, vtVOID, vtVAR, vtSTRING, vtSTRING, vtWAVE, vtSTRING},
      {vtCONST, vtVOID, vtVAR, vtWAVE, vtCONST, vtWAVE, vtCVAR},
      {vtWAVE, vtVOID, vtVAR, vtWAVE, vtWAVE, vtWAVE, vtWAVE},
      {vtCVAR, vtVOID, vtVAR, vtWAVE, vtCVAR, vtWAVE, vtCVAR},
  };
  if (left < 0 || left > 6 || right < 0 || right > 6)
    throw VarTypeException(formatMessageSS(141, varTypeName(left), varTypeName(right)));
  return table[left][right];
}

}  // namespace qorvex::awg
