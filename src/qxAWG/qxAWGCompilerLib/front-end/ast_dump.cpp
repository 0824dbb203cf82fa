#include "qxAWG/qxAWGCompilerLib/front-end/ast_dump.hpp"

#include <iostream>
#include <sstream>

namespace qorvex::awg {

namespace {
void writeLeaf(std::ostream& out, const Expression& node) {
  switch (node.kind) {
    case eVALUE:
      if (node.declaredType == vtSTRING)
        out << " = " << node.name << " (STRING)";
      else
        out << " = " << node.number << " (VALUE)";
      break;
    case eVARIABLE:
      out << " = " << node.name;
      if (node.declaredType != vtNONE) out << " (" << varTypeName(node.declaredType) << ")";
      out << (node.readFlag == readWrite ? " [IN]" : node.readFlag == readRead ? " [OUT]" : " [INOUT]");
      break;
    case eVARIABLETYPE: out << " = " << varTypeName(node.declaredType); break;
    default: out << "????"; break;
  }
}
}  // namespace

void dumpAst(std::ostream& out, const ExpressionPtr& node, const std::string& prefix) {
  if (!node) {
    out << "NULL\n";
    return;
  }
  out << expressionTypeName(node->kind);
  if (node->kind == eOPERATOR) out << " (" << operatorTypeName(node->op) << ")";
  if (node->kind == eCOMMAND) out << " (" << commandTypeName(node->command) << ")";
  if (node->children.empty()) writeLeaf(out, *node);
  out << "  (line: " << node->line << ")\n";
  for (std::size_t i = 0; i < node->children.size(); ++i) {
    const bool last = i + 1 == node->children.size();
    out << prefix << (last ? "`-" : "|-");
    dumpAst(out, node->children[i], prefix + (last ? "  " : "| "));
  }
}

void dumpAst(const ExpressionPtr& node, const std::string& prefix) { dumpAst(std::cout, node, prefix); }

std::string astText(const ExpressionPtr& node) {
  std::ostringstream out;
  dumpAst(out, node);
  return out.str();
}

}  // namespace qorvex::awg
