#include "qxAWG/qxAWGCompilerLib/front-end/cadl_source_printer.hpp"

#include <cmath>
#include <cstdio>

namespace qorvex::awg::test {

std::string numberText(double value) {
  if (std::isinf(value)) return "1e999";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

namespace {

bool isCompound(const ExpressionPtr& node) { return node && (node->kind == eOPERATOR || node->kind == eCOMMAND); }

class SourcePrinter {
public:
  std::string out;

  void program(const ExpressionPtr& root) {
    if (root && root->kind == eSTMTLIST)
      for (const auto& s : root->children) statement(s);
    else if (root)
      statement(root);
    out += '\n';
  }

private:
  int line_ = 1;

  void at(const ExpressionPtr& node) {
    for (; node && node->line > line_; ++line_) out += '\n';
  }
  void put(const std::string& text) {
    if (!out.empty() && out.back() != '\n' && out.back() != ' ') out += ' ';
    out += text;
  }

  void statement(const ExpressionPtr& s) {
    if (!s) {
      put(";");
      return;
    }
    at(s);
    if (s->kind == eSTMTLIST) {
      put("{");
      for (const auto& c : s->children) statement(c);
      put("}");
      return;
    }
    if (isDeclaration(s)) {
      declaration(s);
      put(";");
      return;
    }
    if (s->kind == eFUNCTION) return function(s);
    if (s->kind != eCOMMAND) {
      expression(s);
      put(";");
      return;
    }
    const auto& c = s->children;
    switch (s->command) {
      case eIF: put("if ("); expression(c[0]); put(")"); statement(c[1]); return;
      case eIFELSE:
        // Braces keep an inner if without else from taking this else.
        put("if ("); expression(c[0]); put(") {"); statement(c[1]); put("} else"); statement(c[2]);
        return;
      case eSWITCH: put("switch ("); expression(c[0]); put(")"); statement(c[1]); return;
      case eCASE:
        if (c[0]) {
          put("case");
          operand(c[0]);
        } else {
          put("default");
        }
        put(":");
        statement(c[1]);
        return;
      case eWHILE: put("while ("); expression(c[0]); put(")"); statement(c[1]); return;
      case eDOWHILE: put("do"); statement(c[0]); put("while ("); expression(c[1]); put(");"); return;
      case eREPEAT: put("repeat ("); expression(c[0]); put(")"); statement(c[1]); return;
      case eFOR:
        put("for (");
        if (c[0]) isDeclaration(c[0]) ? declaration(c[0]) : expression(c[0]);
        put(";");
        if (c[1]) expression(c[1]);
        put(";");
        if (c[2]) expression(c[2]);
        put(")");
        statement(c[3]);
        return;
      case eRETURN:
        put("return");
        if (!c.empty()) expression(c[0]);
        put(";");
        return;
      case eBREAK: put("break;"); return;
      case eCONTINUE: put("continue;"); return;
      default: expression(s); put(";"); return;
    }
  }

  static bool isDeclaration(const ExpressionPtr& s) {
    if (s->kind == eDECLLIST) return true;
    return (s->kind == eVARIABLE || (s->kind == eOPERATOR && s->op == opASSIGN)) && s->declaredType != vtNONE;
  }

  void declaration(const ExpressionPtr& d) {
    const auto& first = d->kind == eDECLLIST ? d->children.front() : d;
    put(varTypeName(first->declaredType));
    if (d->kind != eDECLLIST) return declarator(d);
    for (std::size_t i = 0; i < d->children.size(); ++i) {
      if (i > 0) put(",");
      declarator(d->children[i]);
    }
  }
  void declarator(const ExpressionPtr& d) {
    at(d);
    if (d->kind == eVARIABLE) return put(d->name);
    put(d->children[0]->name);
    put("=");
    operand(d->children[1]);
  }

  void function(const ExpressionPtr& f) {
    const auto& c = f->children;
    put(c[3] ? varTypeName(c[3]->declaredType) : "void");
    at(c[0]);
    put(c[0]->children[0]->name + "(");
    std::vector<ExpressionPtr> params;
    if (c[1] && c[1]->kind == ePARAMLIST)
      params = c[1]->children;
    else if (c[1])
      params.push_back(c[1]);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i > 0) put(",");
      at(params[i]);
      put(varTypeName(params[i]->declaredType));
      put(params[i]->name);
    }
    put(") {");
    if (c[2] && c[2]->kind == eSTMTLIST)
      for (const auto& s : c[2]->children) statement(s);
    else if (c[2])
      statement(c[2]);
    put("}");
  }

  void operand(const ExpressionPtr& e) {
    if (!isCompound(e)) return expression(e);
    put("(");  // on the current line: a construct's line is that of its first token
    expression(e);
    put(")");
  }

  void target(const ExpressionPtr& t) {
    at(t);
    if (t->kind == eVARIABLE) return put(t->name);
    put(t->children[0]->name + "[");
    expression(t->children[1]);
    put("]");
  }

  void expression(const ExpressionPtr& e) {
    at(e);
    switch (e->kind) {
      case eVALUE: return put(e->declaredType == vtSTRING ? e->name : numberText(e->number));
      case eVARIABLE: return put(e->name);
      case eFUNCTIONCALL: {
        put(e->children[0]->name + "(");
        const auto& args = e->children[1];
        if (args && args->kind == eARGLIST) {
          for (std::size_t i = 0; i < args->children.size(); ++i) {
            if (i > 0) put(",");
            operand(args->children[i]);
          }
        } else if (args) {
          operand(args);
        }
        return put(")");
      }
      case eARRAY: {
        const auto& base = e->children[0];
        if (base->kind == eVARIABLE || base->kind == eARRAY || base->kind == eFUNCTIONCALL || base->kind == eVALUE)
          expression(base);
        else
          operand(base);
        put("[");
        expression(e->children[1]);
        return put("]");
      }
      case eCOMMAND: {
        const auto& c = e->children;
        if (e->command == eCONDEXPR) {
          operand(c[0]);
          put("?");
          operand(c[1]);
          put(":");
          return operand(c[2]);
        }
        put(e->command == eNEG ? "-" : e->command == ePOS ? "+" : e->command == eINV ? "~" : "!");
        return operand(c[0]);
      }
      case eOPERATOR: {
        const auto& c = e->children;
        if (e->op == opINC || e->op == opDEC) {
          if (c[0]) {
            target(c[0]);
            return put(operatorTypeName(e->op));
          }
          put(operatorTypeName(e->op));
          return target(c[1]);
        }
        if (e->op == opASSIGN) {
          target(c[0]);
          put("=");
          return operand(c[1]);
        }
        operand(c[0]);
        put(operatorTypeName(e->op));
        return operand(c[1]);
      }
      default: return put("/* unprintable */");
    }
  }
};

std::string parenthesised(const ExpressionPtr& e) {
  switch (e->kind) {
    case eVALUE: return e->declaredType == vtSTRING ? e->name : numberText(e->number);
    case eVARIABLE: return e->name;
    case eFUNCTIONCALL: {
      std::string text = e->children[0]->name + "(";
      const auto& args = e->children[1];
      if (args && args->kind == eARGLIST) {
        for (std::size_t i = 0; i < args->children.size(); ++i)
          text += (i > 0 ? ", " : "") + parenthesised(args->children[i]);
      } else if (args) {
        text += parenthesised(args);
      }
      return text + ")";
    }
    case eARRAY: return parenthesised(e->children[0]) + "[" + parenthesised(e->children[1]) + "]";
    case eCOMMAND: {
      const auto& c = e->children;
      if (e->command == eCONDEXPR)
        return "(" + parenthesised(c[0]) + " ? " + parenthesised(c[1]) + " : " + parenthesised(c[2]) + ")";
      const char* op = e->command == eNEG ? "-" : e->command == ePOS ? "+" : e->command == eINV ? "~" : "!";
      return std::string("(") + op + parenthesised(c[0]) + ")";
    }
    case eOPERATOR: {
      const auto& c = e->children;
      if (e->op == opINC || e->op == opDEC)
        return c[0] ? "(" + parenthesised(c[0]) + operatorTypeName(e->op) + ")"
                    : "(" + operatorTypeName(e->op) + parenthesised(c[1]) + ")";
      return "(" + parenthesised(c[0]) + " " + operatorTypeName(e->op) + " " + parenthesised(c[1]) + ")";
    }
    default: return "?";
  }
}

}  // namespace

std::string printSource(const ExpressionPtr& program) {
  SourcePrinter printer;
  printer.program(program);
  return printer.out;
}

std::string printParenthesised(const ExpressionPtr& expression) { return expression ? parenthesised(expression) : ""; }

}  // namespace qorvex::awg::test
