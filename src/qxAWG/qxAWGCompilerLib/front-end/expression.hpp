#pragma once
// The syntax tree of a Cadl program and the type codes the compiler shares.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg {

enum ExpressionType : std::int32_t {
  eCOMMAND = 0, eFUNCTION, eFUNCTIONCALL, eVARIABLE, eOPERATOR, eARRAY, eARGLIST,
  eDECLLIST, ePARAMLIST, eSTMTLIST, eLABEL, eVARIABLETYPE, eVALUE
};

enum CommandType : std::int32_t {
  eIF = 0, eIFELSE, eSWITCH, eCASE, eFOR, eWHILE, eDOWHILE, eREPEAT, eCONDEXPR,
  eCONTINUE, eBREAK, eRETURN, eNEG, ePOS, eINV, eNOT, eNOCMD
};

// Codes of the operator nodes; the symbols are those of operatorTypeName.
enum OperatorType : std::int32_t {
  opADD = 0, opSUB, opMUL, opDIV, opMOD, opSHR, opSHL, opGT, opLT, opLE, opGE, opEQ, opNE,
  opINC, opDEC, opAND, opOR, opXOR, opLAND, opLOR, opASSIGN, opNONE
};

enum VarType : std::int32_t { vtNONE = 0, vtVOID, vtVAR, vtSTRING, vtCONST, vtWAVE, vtCVAR };

enum ArgKind : std::int32_t { akNONE = 0, akBOOL, akARG, akVECT };

// Read flag of variable nodes: written, read, or both (++/--, names).
enum : std::int32_t { readWrite = 0, readRead = 1, readInOut = 2 };

struct Expression;
using ExpressionPtr = std::shared_ptr<Expression>;

struct Expression {
  Expression(ExpressionType k, std::int32_t l) : kind(k), line(l) {}
  // Frees the subtree without recursion, so any depth or chain length is safe.
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  ExpressionType kind;
  std::int32_t line;
  double number = 0.0;
  std::string name;
  std::vector<ExpressionPtr> children;
  OperatorType op = opNONE;
  CommandType command = eNOCMD;
  VarType declaredType = vtNONE;
  std::int32_t readFlag = readInOut;
};

ExpressionPtr makeExpression(ExpressionType kind, std::int32_t line);

// Deep copy of a subtree; null gives null.
ExpressionPtr cloneExpression(const ExpressionPtr& node);

std::string expressionTypeName(std::int32_t kind);
std::string commandTypeName(std::int32_t kind);
std::string operatorTypeName(std::int32_t code);
std::string varTypeName(std::int32_t type);
std::string argKindName(std::int32_t kind);

ArgKind mergeArgKind(ArgKind a, ArgKind b);
// The kind of an arithmetic result: a placeholder stays one, but a sum or
// product of truth values is a number (1 + 1 is 2, not true).
ArgKind numberArgKind(ArgKind a, ArgKind b);

// Type of an operation on two operands; a code above 6 throws VarTypeException (message 141).
VarType resultVarType(std::int32_t left, std::int32_t right);

}  // namespace qorvex::awg
