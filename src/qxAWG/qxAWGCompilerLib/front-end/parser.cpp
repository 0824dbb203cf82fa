#include "qxAWG/qxAWGCompilerLib/front-end/parser.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/scanner.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace qorvex::awg {

namespace {

// Thrown to stop the parse at the first syntax error, after it was reported.
struct SyntaxError {};

// A parsed construct: its node, the depth of that subtree, the line of its
// first token, and whether it was written as a plain IDENT or IDENT[expr].
struct Parsed {
  ExpressionPtr node;
  int depth = 0;
  std::int32_t line = 0;
  bool lvalue = false;
};

// Longest token text a message quotes; the rest is cut off with "...".
constexpr std::size_t maxQuotedToken = 64;

class Parser {
public:
  Parser(std::string_view text, ParseContext& context) : scanner_(text, context), context_(context) { advance(); }

  ExpressionPtr program() {
    std::vector<Parsed> statements;
    while (cur_.kind != Tok::End) {
      auto s = statement();
      if (s.node) statements.push_back(std::move(s));
    }
    return list(eSTMTLIST, std::move(statements)).node;
  }

private:
  class Nesting {
  public:
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.nesting_ > maxNestingDepth) p_.fail("syntax error, nesting too deep");
    }
    ~Nesting() { --p_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

  private:
    Parser& p_;
  };

  // The message line names the line; the column goes into the text, which
  // (unlike the line form) no fixed text constrains.
  [[noreturn]] void fail(const std::string& text) { failAt(cur_, text); }
  [[noreturn]] void failAt(const Token& token, const std::string& text) {
    const auto column = scanner_.columnOf(token.text);
    const std::string located = column == 0 ? text : text + " (column: " + std::to_string(column) + ")";
    context_.warningAt(token.line, located);
    context_.setError();
    throw SyntaxError{};
  }

  [[noreturn]] void unexpected() {
    if (cur_.kind == Tok::End) fail("syntax error, unexpected end of file");
    std::string quoted(cur_.text.substr(0, maxQuotedToken));
    if (cur_.text.size() > maxQuotedToken) quoted += "...";
    fail("syntax error, unexpected '" + quoted + "'");
  }

  void advance() { cur_ = scanner_.next(); }
  bool accept(Tok kind) {
    if (cur_.kind != kind) return false;
    advance();
    return true;
  }
  void expect(Tok kind) {
    if (!accept(kind)) unexpected();
  }

  // Builds a node over its children (moved out) and checks the depth of the result.
  [[gnu::noinline]] Parsed build(ExpressionType kind, std::int32_t line, Parsed* const* children, std::size_t count) {
    Parsed result{makeExpression(kind, line), 1, line, false};
    int deepest = 0;
    result.node->children.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      deepest = std::max(deepest, children[i]->depth);
      result.node->children.push_back(std::move(children[i]->node));
    }
    result.depth = deepest + 1;
    if (result.depth > maxNestingDepth) fail("syntax error, nesting too deep");
    return result;
  }
  Parsed node(ExpressionType kind, std::int32_t line, std::initializer_list<Parsed*> children = {}) {
    return build(kind, line, children.begin(), children.size());
  }
  Parsed command(CommandType kind, std::int32_t line, std::initializer_list<Parsed*> children = {}) {
    auto result = build(eCOMMAND, line, children.begin(), children.size());
    result.node->command = kind;
    return result;
  }
  Parsed binary(OperatorType op, std::int32_t line, Parsed left, Parsed right) {
    auto result = node(eOPERATOR, line, {&left, &right});
    result.node->op = op;
    return result;
  }
  // Zero elements: nothing; one: the element itself; more: a list node.
  [[gnu::noinline]] Parsed list(ExpressionType kind, std::vector<Parsed> elements) {
    if (elements.empty()) return {};
    if (elements.size() == 1) return std::move(elements.front());
    const auto line = elements.front().node->line;
    std::vector<Parsed*> children;
    children.reserve(elements.size());
    for (auto& e : elements) children.push_back(&e);
    return build(kind, line, children.data(), children.size());
  }

  static bool isTypeKeyword(Tok kind) {
    return kind == Tok::KwVar || kind == Tok::KwConst || kind == Tok::KwCvar || kind == Tok::KwString ||
           kind == Tok::KwWave || kind == Tok::KwVoid;
  }
  static VarType typeOf(Tok kind) {
    switch (kind) {
      case Tok::KwVoid: return vtVOID;
      case Tok::KwVar: return vtVAR;
      case Tok::KwString: return vtSTRING;
      case Tok::KwConst: return vtCONST;
      case Tok::KwWave: return vtWAVE;
      default: return vtCVAR;
    }
  }

  [[gnu::noinline]] Parsed parenthesised() {
    expect(Tok::LParen);
    auto e = expression();
    expect(Tok::RParen);
    return e;
  }

  // ---- statements ----

  // The recursive paths keep small frames: every construct is built in a
  // function of its own that is never inlined into them, so the stack a
  // nesting level costs stays small (it decides how deep the limit can be).
  Parsed statement() {
    Nesting nesting(*this);
    switch (cur_.kind) {
      case Tok::Semicolon: advance(); return {};
      case Tok::LBrace: return block();
      case Tok::KwIf: return ifStatement();
      case Tok::KwSwitch: return headedStatement(eSWITCH);
      case Tok::KwCase: return caseStatement();
      case Tok::KwDefault: return defaultStatement();
      case Tok::KwWhile: return headedStatement(eWHILE);
      case Tok::KwDo: return doStatement();
      case Tok::KwFor: return forStatement();
      case Tok::KwRepeat: return headedStatement(eREPEAT);
      case Tok::KwReturn: return returnStatement();
      case Tok::KwBreak: return jumpStatement(eBREAK);
      case Tok::KwContinue: return jumpStatement(eCONTINUE);
      default: break;
    }
    if (isTypeKeyword(cur_.kind)) return declarationOrFunction();
    return expressionStatement();
  }

  [[gnu::noinline]] Parsed ifStatement() {
    const auto line = cur_.line;
    advance();
    auto c = parenthesised();
    auto s = statement();
    if (!accept(Tok::KwElse)) return command(eIF, line, {&c, &s});
    auto e = statement();
    return command(eIFELSE, line, {&c, &s, &e});
  }

  // switch, while and repeat: keyword, parenthesised expression, statement.
  [[gnu::noinline]] Parsed headedStatement(CommandType kind) {
    const auto line = cur_.line;
    advance();
    auto head = parenthesised();
    auto body = statement();
    return command(kind, line, {&head, &body});
  }

  [[gnu::noinline]] Parsed caseStatement() {
    const auto line = cur_.line;
    advance();
    auto k = conditional();
    expect(Tok::Colon);
    auto body = statement();
    return command(eCASE, line, {&k, &body});
  }

  [[gnu::noinline]] Parsed defaultStatement() {
    const auto line = cur_.line;
    advance();
    expect(Tok::Colon);
    auto body = statement();
    Parsed none;
    return command(eCASE, line, {&none, &body});
  }

  [[gnu::noinline]] Parsed doStatement() {
    const auto line = cur_.line;
    advance();
    auto s = statement();
    expect(Tok::KwWhile);
    auto c = parenthesised();
    expect(Tok::Semicolon);
    return command(eDOWHILE, line, {&s, &c});
  }

  [[gnu::noinline]] Parsed returnStatement() {
    const auto line = cur_.line;
    advance();
    if (accept(Tok::Semicolon)) return command(eRETURN, line);
    auto e = expression();
    expect(Tok::Semicolon);
    return command(eRETURN, line, {&e});
  }

  [[gnu::noinline]] Parsed jumpStatement(CommandType kind) {
    const auto line = cur_.line;
    advance();
    expect(Tok::Semicolon);
    return command(kind, line);
  }

  [[gnu::noinline]] Parsed expressionStatement() {
    const auto first = cur_;
    auto e = expression();
    // A lone value or element read is refused by the statement evaluator.
    if (e.node->kind == eVALUE || e.node->kind == eARRAY) failAt(first, "syntax error, statement has no effect");
    expect(Tok::Semicolon);
    return e;
  }

  [[gnu::noinline]] Parsed block() {
    expect(Tok::LBrace);
    std::vector<Parsed> statements;
    while (cur_.kind != Tok::RBrace) {
      if (cur_.kind == Tok::End) unexpected();
      auto s = statement();
      if (s.node) statements.push_back(std::move(s));
    }
    advance();
    return list(eSTMTLIST, std::move(statements));
  }

  [[gnu::noinline]] Parsed forStatement() {
    const auto line = cur_.line;
    advance();
    expect(Tok::LParen);
    Parsed init, cond, step;
    if (cur_.kind != Tok::Semicolon) init = isTypeKeyword(cur_.kind) ? declaration() : expression();
    expect(Tok::Semicolon);
    if (cur_.kind != Tok::Semicolon) cond = expression();
    expect(Tok::Semicolon);
    if (cur_.kind != Tok::RParen) step = expression();
    expect(Tok::RParen);
    auto body = statement();
    return command(eFOR, line, {&init, &cond, &step, &body});
  }

  [[gnu::noinline]] Parsed declarationOrFunction() {
    const auto typeToken = cur_;
    advance();
    if (cur_.kind != Tok::Ident) unexpected();
    const auto nameToken = cur_;
    advance();
    if (cur_.kind == Tok::LParen) return function(typeToken, nameToken);
    auto d = declarators(typeOf(typeToken.kind), nameToken);
    expect(Tok::Semicolon);
    return d;
  }

  [[gnu::noinline]] Parsed declaration() {
    const auto type = typeOf(cur_.kind);
    advance();
    if (cur_.kind != Tok::Ident) unexpected();
    const auto nameToken = cur_;
    advance();
    return declarators(type, nameToken);
  }

  // The declarators of one declaration, the first one's name already read.
  [[gnu::noinline]] Parsed declarators(VarType type, Token nameToken) {
    std::vector<Parsed> items;
    for (;;) {
      auto variable = node(eVARIABLE, nameToken.line);
      variable.node->name = std::string(nameToken.text);
      variable.node->readFlag = readWrite;
      if (accept(Tok::Assign)) {
        auto init = binary(opASSIGN, nameToken.line, std::move(variable), assignment());
        init.node->declaredType = type;
        items.push_back(std::move(init));
      } else {
        variable.node->declaredType = type;
        items.push_back(std::move(variable));
      }
      if (!accept(Tok::Comma)) break;
      if (cur_.kind != Tok::Ident) unexpected();
      nameToken = cur_;
      advance();
    }
    return list(eDECLLIST, std::move(items));
  }

  [[gnu::noinline]] Parsed function(const Token& typeToken, const Token& nameToken) {
    auto params = parameters();
    if (cur_.kind != Tok::LBrace) unexpected();
    auto body = block();
    return functionNode(typeToken, nameToken, std::move(params), std::move(body));
  }

  [[gnu::noinline]] Parsed parameters() {
    expect(Tok::LParen);
    std::vector<Parsed> params;
    if (cur_.kind != Tok::RParen) {
      for (;;) {
        if (!isTypeKeyword(cur_.kind) || cur_.kind == Tok::KwVoid) unexpected();
        const auto paramLine = cur_.line;
        const auto type = typeOf(cur_.kind);
        advance();
        if (cur_.kind != Tok::Ident) unexpected();
        auto p = node(eVARIABLE, paramLine);
        p.node->name = std::string(cur_.text);
        p.node->declaredType = type;
        advance();
        params.push_back(std::move(p));
        if (!accept(Tok::Comma)) break;
      }
    }
    expect(Tok::RParen);
    return list(ePARAMLIST, std::move(params));
  }

  [[gnu::noinline]] Parsed functionNode(const Token& typeToken, const Token& nameToken, Parsed params, Parsed body) {
    auto name = node(eVARIABLE, nameToken.line);
    name.node->name = std::string(nameToken.text);
    auto declarator = node(eLABEL, nameToken.line, {&name});
    Parsed returnType;
    if (typeToken.kind != Tok::KwVoid) {
      returnType = node(eVARIABLETYPE, typeToken.line);
      returnType.node->declaredType = typeOf(typeToken.kind);
    }
    return node(eFUNCTION, typeToken.line,
                {&declarator, &params, &body, &returnType});
  }

  // ---- expressions ----

  Parsed expression() { return assignment(); }

  static OperatorType compoundOperator(Tok kind) {
    switch (kind) {
      case Tok::AddAssign: return opADD;
      case Tok::SubAssign: return opSUB;
      case Tok::MulAssign: return opMUL;
      case Tok::DivAssign: return opDIV;
      case Tok::ModAssign: return opMOD;
      case Tok::AndAssign: return opAND;
      case Tok::XorAssign: return opXOR;
      case Tok::OrAssign: return opOR;
      case Tok::ShlAssign: return opSHL;
      case Tok::ShrAssign: return opSHR;
      default: return opNONE;
    }
  }

  Parsed assignment() {
    Nesting nesting(*this);
    auto left = conditional();
    if (cur_.kind != Tok::Assign && compoundOperator(cur_.kind) == opNONE) return left;
    return assignmentRest(std::move(left));
  }

  [[gnu::noinline]] Parsed assignmentRest(Parsed left) {
    const auto compound = compoundOperator(cur_.kind);
    if (!left.lvalue) unexpected();
    advance();
    auto right = assignment();
    const auto line = left.line;
    if (compound == opNONE) {
      left.node->readFlag = readWrite;
      left.lvalue = false;
      return binary(opASSIGN, line, std::move(left), std::move(right));
    }
    Parsed target{cloneExpression(left.node), left.depth, line, false};
    target.node->readFlag = readWrite;
    auto inner = binary(compound, line, std::move(left), std::move(right));
    return binary(opASSIGN, line, std::move(target), std::move(inner));
  }

  Parsed conditional() {
    auto c = binaryLevel(0);
    if (cur_.kind != Tok::Question) return c;
    return conditionalRest(std::move(c));
  }

  [[gnu::noinline]] Parsed conditionalRest(Parsed c) {
    Nesting nesting(*this);
    advance();
    auto a = expression();
    expect(Tok::Colon);
    auto b = conditional();
    const auto line = c.line;
    return command(eCONDEXPR, line, {&c, &a, &b});
  }

  struct BinaryOp {
    int level;
    OperatorType op;
  };
  static BinaryOp binaryOperator(Tok kind) {
    switch (kind) {
      case Tok::OrOr: return {0, opLOR};
      case Tok::AndAnd: return {1, opLAND};
      case Tok::Pipe: return {2, opOR};
      case Tok::Caret: return {3, opXOR};
      case Tok::Amp: return {4, opAND};
      case Tok::Eq: return {5, opEQ};
      case Tok::Ne: return {5, opNE};
      case Tok::Lt: return {6, opLT};
      case Tok::Gt: return {6, opGT};
      case Tok::Le: return {6, opLE};
      case Tok::Ge: return {6, opGE};
      case Tok::Shl: return {7, opSHL};
      case Tok::Shr: return {7, opSHR};
      case Tok::Plus: return {8, opADD};
      case Tok::Minus: return {8, opSUB};
      case Tok::Star: return {9, opMUL};
      case Tok::Slash: return {9, opDIV};
      case Tok::Percent: return {9, opMOD};
      default: return {-1, opNONE};
    }
  }

  // Precedence climbing: every level is left-associative.
  Parsed binaryLevel(int minLevel) {
    auto left = unary();
    for (;;) {
      const auto [level, op] = binaryOperator(cur_.kind);
      if (level < minLevel) return left;
      advance();
      auto right = binaryLevel(level + 1);
      const auto line = left.line;
      left = binary(op, line, std::move(left), std::move(right));
    }
  }

  Parsed unary() {
    switch (cur_.kind) {
      case Tok::Inc:
      case Tok::Dec: return prefixIncrement();
      case Tok::Minus: return unaryCommand(eNEG);
      case Tok::Plus: return unaryCommand(ePOS);
      case Tok::Tilde: return unaryCommand(eINV);
      case Tok::Not: return unaryCommand(eNOT);
      default: return postfix();
    }
  }

  [[gnu::noinline]] Parsed prefixIncrement() {
    const auto line = cur_.line;
    const auto op = cur_.kind == Tok::Inc ? opINC : opDEC;
    advance();
    auto target = postfix();
    if (!target.lvalue) unexpected();
    target.node->readFlag = readInOut;
    return binary(op, line, Parsed{}, std::move(target));
  }

  [[gnu::noinline]] Parsed unaryCommand(CommandType kind) {
    Nesting nesting(*this);
    const auto line = cur_.line;
    advance();
    auto operand = unary();
    return command(kind, line, {&operand});
  }

  Parsed postfix() {
    auto e = primary();
    for (;;) {
      if (cur_.kind == Tok::Inc || cur_.kind == Tok::Dec) return postfixIncrement(std::move(e));
      if (cur_.kind != Tok::LBracket) return e;
      e = indexed(std::move(e));
    }
  }

  [[gnu::noinline]] Parsed postfixIncrement(Parsed e) {
    if (!e.lvalue) unexpected();
    const auto op = cur_.kind == Tok::Inc ? opINC : opDEC;
    advance();
    e.node->readFlag = readInOut;
    const auto line = e.line;
    // Nothing may follow x++ but what follows any operand.
    return binary(op, line, std::move(e), Parsed{});
  }

  [[gnu::noinline]] Parsed indexed(Parsed e) {
    advance();
    auto index = expression();
    expect(Tok::RBracket);
    const bool wasName = e.lvalue && e.node->kind == eVARIABLE;
    const auto line = e.line;
    auto result = node(eARRAY, line, {&e, &index});
    result.lvalue = wasName;
    return result;
  }

  Parsed primary() {
    switch (cur_.kind) {
      case Tok::Number:
      case Tok::String: return literal();
      case Tok::Ident: return nameOrCall();
      case Tok::LParen: return parenthesisedPrimary();
      default: unexpected();
    }
  }

  [[gnu::noinline]] Parsed literal() {
    const auto token = cur_;
    advance();
    auto v = node(eVALUE, token.line);
    if (token.kind == Tok::Number) {
      v.node->number = token.number;
    } else {
      v.node->name = std::string(token.text);
      v.node->declaredType = vtSTRING;
    }
    return v;
  }

  [[gnu::noinline]] Parsed nameOrCall() {
    const auto token = cur_;
    advance();
    auto name = node(eVARIABLE, token.line);
    name.node->name = std::string(token.text);
    if (cur_.kind != Tok::LParen) {
      name.node->readFlag = readRead;
      name.lvalue = true;
      return name;
    }
    advance();
    std::vector<Parsed> args;
    if (cur_.kind != Tok::RParen) {
      for (;;) {
        args.push_back(assignment());
        if (!accept(Tok::Comma)) break;
      }
    }
    expect(Tok::RParen);
    auto arguments = list(eARGLIST, std::move(args));
    return node(eFUNCTIONCALL, token.line, {&name, &arguments});
  }

  [[gnu::noinline]] Parsed parenthesisedPrimary() {
    const auto line = cur_.line;
    advance();
    auto e = expression();
    expect(Tok::RParen);
    e.line = line;
    e.lvalue = false;
    return e;
  }

  Scanner scanner_;
  ParseContext& context_;
  Token cur_;
  int nesting_ = 0;
};

}  // namespace

ExpressionPtr parse(std::string_view text, ParseContext& context) {
  try {
    Parser parser(text, context);
    return parser.program();
  } catch (const SyntaxError&) {
    return nullptr;
  } catch (const ParseCancelled&) {
    return nullptr;
  }
}

}  // namespace qorvex::awg
