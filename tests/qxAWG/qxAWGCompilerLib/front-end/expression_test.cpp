#include "qxAWG/qxAWGCompilerLib/front-end/ast_dump.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

TEST(ExpressionTest, NewNodeHasTheRecordDefaults) {
  const auto node = makeExpression(eVALUE, 7);
  EXPECT_EQ(node->line, 7);
  EXPECT_EQ(node->number, 0.0);
  EXPECT_EQ(node->name, "");
  EXPECT_TRUE(node->children.empty());
  EXPECT_EQ(node->op, 21);
  EXPECT_EQ(node->command, 16);
  EXPECT_EQ(node->declaredType, 0);
  EXPECT_EQ(node->readFlag, 2);
}

TEST(ExpressionTest, NameFunctionsCoverEveryCodeAndFallBackOutside) {
  EXPECT_EQ(expressionTypeName(0), "eCOMMAND");
  EXPECT_EQ(expressionTypeName(12), "eVALUE");
  EXPECT_EQ(expressionTypeName(13), "");
  EXPECT_EQ(expressionTypeName(-1), "");
  EXPECT_EQ(commandTypeName(8), "eCONDEXPR");
  EXPECT_EQ(commandTypeName(16), "eNOCMD");
  EXPECT_EQ(commandTypeName(17), "");
  const char* symbols[] = {"+", "-", "*", "/", "%", ">>", "<<", ">", "<", "<=", ">=",
                           "==", "!=", "++", "--", "&", "|", "^", "&&", "||", "="};
  for (int code = 0; code <= 20; ++code) EXPECT_EQ(operatorTypeName(code), symbols[code]) << code;
  EXPECT_EQ(operatorTypeName(21), "");
  const char* types[] = {"notype", "void", "var", "string", "const", "wave", "cvar"};
  for (int t = 0; t <= 6; ++t) EXPECT_EQ(varTypeName(t), types[t]);
  EXPECT_EQ(varTypeName(7), "notype");
  EXPECT_EQ(argKindName(1), "bool");
  EXPECT_EQ(argKindName(2), "arg");
  EXPECT_EQ(argKindName(3), "vect");
  EXPECT_EQ(argKindName(0), "none");
  EXPECT_EQ(argKindName(9), "none");
}

TEST(ExpressionTest, MergeArgKindFollowsItsPriorities) {
  const ArgKind expected[4][4] = {{akNONE, akBOOL, akARG, akVECT},
                                  {akBOOL, akBOOL, akARG, akBOOL},
                                  {akARG, akARG, akARG, akARG},
                                  {akVECT, akBOOL, akARG, akNONE}};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(mergeArgKind(ArgKind(a), ArgKind(b)), expected[a][b]) << a << "," << b;
}

TEST(ExpressionTest, ResultVarTypeTable) {
  const int expected[7][7] = {{0, 1, 2, 3, 4, 5, 6}, {1, 1, 2, 3, 2, 5, 2}, {2, 1, 2, 3, 2, 5, 2},
                              {3, 1, 2, 3, 3, 5, 3}, {4, 1, 2, 5, 4, 5, 6}, {5, 1, 2, 5, 5, 5, 5},
                              {6, 1, 2, 5, 6, 5, 6}};
  for (int l = 0; l < 7; ++l)
    for (int r = 0; r < 7; ++r) EXPECT_EQ(resultVarType(l, r), expected[l][r]) << l << "," << r;
}

TEST(ExpressionTest, ResultVarTypeRefusesCodesAboveSix) {
  try {
    resultVarType(7, 2);
    FAIL() << "no exception";
  } catch (const VarTypeException& e) {
    EXPECT_STREQ(e.what(), "can't combine variables of type notype and var");
  }
  EXPECT_THROW(resultVarType(4, 99), VarTypeException);
  EXPECT_STREQ(VarTypeException().what(), "VarType Exception");
}

TEST(ExpressionTest, CloneCopiesEveryFieldAndChildDeeply) {
  auto root = makeExpression(eOPERATOR, 3);
  root->op = opADD;
  root->declaredType = vtCVAR;
  auto left = makeExpression(eVARIABLE, 4);
  left->name = "x";
  left->readFlag = readRead;
  root->children = {left, nullptr};
  const auto copy = cloneExpression(root);
  ASSERT_NE(copy, root);
  EXPECT_EQ(astText(copy), astText(root));
  EXPECT_EQ(copy->declaredType, vtCVAR);
  ASSERT_EQ(copy->children.size(), 2u);
  EXPECT_NE(copy->children[0], left);
  EXPECT_EQ(copy->children[1], nullptr);
  left->name = "changed";
  EXPECT_EQ(copy->children[0]->name, "x");
  EXPECT_EQ(cloneExpression(nullptr), nullptr);
}

TEST(ExpressionTest, VeryDeepTreesAreClonedAndFreedWithoutRecursion) {
  auto root = makeExpression(eCOMMAND, 1);
  auto node = root;
  for (int i = 0; i < 1000000; ++i) {
    auto child = makeExpression(eCOMMAND, 1);
    node->children.push_back(child);
    node = child;
  }
  auto copy = cloneExpression(root);
  root.reset();
  node.reset();
  copy.reset();
  SUCCEED();
}

}  // namespace
}  // namespace qorvex::awg
