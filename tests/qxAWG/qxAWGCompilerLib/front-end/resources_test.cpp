#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/resources.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace qorvex::awg {
namespace {

std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const ResourcesException& e) {
    return e.what();
  }
  return "no exception";
}

class ResourcesTest : public ::testing::Test {
protected:
  void SetUp() override { resetCompileCounters(); }
  std::shared_ptr<Resources> global = std::make_shared<Resources>("global");
};

TEST_F(ResourcesTest, DeclaresReadsAndWritesTypedSymbols) {
  global->declareConst("c", akNONE);
  global->declareCvar("k", akNONE);
  global->declareString("s", akNONE);
  global->declareWave("w", "gauss_1");
  global->declareVar("v", akNONE);
  EXPECT_EQ(failure([&] { global->readConst("c"); }), "tried to access uninitialized variable 'c'");
  EXPECT_EQ(global->readConst("c", false).value, Value(std::int32_t{0}));
  global->writeConst("c", 2.5, akNONE, false);
  global->writeCvar("k", 1.0, akNONE);
  global->writeString("s", "text", akNONE);
  const auto c = global->readConst("c");
  EXPECT_EQ(c.varType, vtCONST);
  EXPECT_EQ(c.value, Value(2.5));
  EXPECT_EQ(c.reg, -1);
  EXPECT_EQ(global->readCvar("k").value, Value(1.0));
  EXPECT_EQ(global->readString("s").value, Value("text"));
  EXPECT_EQ(global->readWave("w").value, Value("gauss_1"));
  EXPECT_EQ(global->getRegister("v"), 1);
  EXPECT_EQ(global->getVarType("s"), vtSTRING);
}

struct ErrorCase {
  const char* name;
  std::function<void(Resources&)> action;
  const char* expected;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

const ErrorCase errorCases[] = {
    {"UnknownType", [](Resources& r) { r.getVarType("nope"); }, "tried to access unknown variable 'nope'"},
    {"UnknownRegister", [](Resources& r) { r.getRegister("nope"); }, "tried to access uninitialized variable 'nope'"},
    {"Redefinition", [](Resources& r) { r.declareConst("c", akNONE); }, "tried to define 'c' but it is already defined"},
    {"ReadStringAsVar", [](Resources& r) { r.checkReadable("s"); }, "type mismatch, can't read string as var"},
    {"ReadVarAsConst", [](Resources& r) { r.readConst("v", false); }, "type mismatch, can't write var to const"},
    {"ReadConstAsCvar", [](Resources& r) { r.readCvar("c"); }, "type mismatch, can't write const to CVAR"},
    {"ReadConstAsString", [](Resources& r) { r.readString("c"); }, "type mismatch, can't read const as string"},
    {"WriteCvarIntoConst", [](Resources& r) { r.writeCvar("c", 1, akNONE); }, "type mismatch, can't write cvar to const"},
    {"WriteUnknown", [](Resources& r) { r.writeConst("x", 1, akNONE, true); }, "tried to access uninitialized variable 'x'"},
    {"ModifyConst", [](Resources& r) { r.writeConst("c", 2, akNONE, false); }, "tried to modify const value"},
    {"MarkConstWritten", [](Resources& r) { r.markVarWritten("c"); }, "type mismatch, can't write var to const"},
    {"ReturnOutsideFunction", [](Resources& r) { r.setReturnValue(Value(1.0)); }, "return statement not in a function"},
    {"ReturnTypeOutsideFunction", [](Resources& r) { r.returnType(); }, "return statement not in a function"},
};

class ResourcesErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ResourcesErrorTest, ReportsTheCatalogueText) {
  auto scope = std::make_shared<Resources>("global");
  scope->declareConst("c", akNONE);
  scope->writeConst("c", 1, akNONE, false);
  scope->declareString("s", akNONE);
  scope->writeString("s", "x", akNONE);
  scope->declareVar("v", akNONE);
  EXPECT_EQ(failure([&] { GetParam().action(*scope); }), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Resources, ResourcesErrorTest, ::testing::ValuesIn(errorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourcesTest, LookupWalksParentsThenTheFallback) {
  auto statics = std::make_shared<Resources>("static");
  statics->declareConst("AWG_X", akNONE);
  auto scope = std::make_shared<Resources>("global", nullptr, statics);
  scope->declareCvar("k", akNONE);
  auto child = scope->addChildScope("loop");
  EXPECT_EQ(child->name(), "global:loop");
  EXPECT_EQ(child->lookup("k"), scope->lookup("k"));
  EXPECT_EQ(child->lookup("AWG_X"), statics->lookup("AWG_X"));
  EXPECT_EQ(child->lookup("none"), nullptr);
  EXPECT_TRUE(child->contains("k"));
  EXPECT_FALSE(child->contains("AWG_X"));
  child->declareCvar("k", akNONE);  // a child may shadow
  EXPECT_NE(child->lookup("k"), scope->lookup("k"));
}

// The core's static scope overrides the lookup; the fallback must go through it.
class CountingScope : public Resources {
public:
  using Resources::Resources;
  ResourceEntry* lookup(const std::string& name) override {
    ++lookups;
    return Resources::lookup(name);
  }
  int lookups = 0;
};

TEST_F(ResourcesTest, FallbackLookupIsVirtual) {
  auto statics = std::make_shared<CountingScope>("static");
  auto scope = std::make_shared<Resources>("global", nullptr, statics);
  scope->addChildScope("a")->lookup("DEVICE_SAMPLE_RATE");
  EXPECT_EQ(statics->lookups, 1);
}

TEST_F(ResourcesTest, DryRunKeepsValuesButMarksInitialised) {
  global->declareCvar("k", akNONE);
  global->writeCvar("k", 1, akNONE);
  global->declareCvar("fresh", akNONE);
  auto branch = global->addChildScope("branch");
  branch->setDryRun(true);
  branch->writeCvar("k", 5, akNONE);
  branch->writeCvar("fresh", 7, akNONE);
  EXPECT_EQ(global->readCvar("k").value, Value(1.0));
  EXPECT_NO_THROW(global->readCvar("fresh"));
  EXPECT_TRUE(global->lookup("k")->accessed);
  branch->setDryRun(false);
  branch->writeCvar("k", 5, akNONE);
  EXPECT_EQ(global->readCvar("k").value, Value(5.0));
}

TEST_F(ResourcesTest, ProtectedNamesRefuseWritesFromInnerScopes) {
  global->declareCvar("k", akNONE);
  auto loop = global->addChildScope("repeat");
  loop->protect("k");
  auto inner = loop->addChildScope("if");
  EXPECT_EQ(failure([&] { inner->writeCvar("k", 1, akNONE); }),
            "can't modify a cvar variable depending on a var or inside of a repeat loop");
  EXPECT_NO_THROW(global->writeCvar("k", 1, akNONE));
}

TEST_F(ResourcesTest, ArgumentKindMakesADeclarationInitialised) {
  global->declareConst("p", akARG);
  EXPECT_NO_THROW(global->readConst("p"));
  EXPECT_EQ(global->readConst("p").argKind, akARG);
}

TEST_F(ResourcesTest, OverloadsMatchSignaturesWithConstAndCvarAsVar) {
  auto f1 = global->addFunction("f", "(var)", vtVAR);
  global->addFunction("f", "(string)", vtVAR);
  EXPECT_EQ(failure([&] { global->addFunction("f", "(cvar)", vtVAR); }), "tried to define 'f' but it is already defined");
  auto inner = global->addChildScope("main");
  inner->addFunction("f", "(wave)", vtVOID);
  EXPECT_EQ(inner->findFunction("f", "(const)"), f1);
  EXPECT_EQ(inner->findFunction("f", "(var, var)"), nullptr);
  EXPECT_TRUE(inner->hasFunction("f", ""));
  EXPECT_FALSE(inner->hasFunction("g", ""));
  EXPECT_EQ(inner->listOverloads("f"), (std::vector<std::string>{"f(wave)", "f(var)", "f(string)"}));
  EXPECT_EQ(f1->scope->name(), "global:f(var)");
  EXPECT_TRUE(f1->scope->isFunctionScope());
  // Short signatures ("()" and "") always match.
  global->addFunction("g", "()", vtVOID);
  EXPECT_NE(global->findFunction("g", ""), nullptr);
}

TEST_F(ResourcesTest, ParametersAndRenewedScope) {
  auto f = global->addFunction("f", "(var, const)", vtVAR);
  auto list = makeExpression(ePARAMLIST, 1);
  for (auto [name, type] : {std::pair{"a", vtVAR}, std::pair{"b", vtCONST}}) {
    auto p = makeExpression(eVARIABLE, 1);
    p->name = name;
    p->declaredType = type;
    list->children.push_back(p);
  }
  f->setParameters(list);
  ASSERT_EQ(f->parameters.size(), 2u);
  EXPECT_EQ(f->parameters[1].varType, vtCONST);
  f->scope->setReturnRegister(9);
  const auto old = f->scope;
  f->renewScope();
  EXPECT_NE(f->scope, old);
  EXPECT_EQ(f->scope->parent(), global);
  EXPECT_EQ(f->scope->getVarType("b"), vtCONST);
  EXPECT_EQ(f->scope->returnRegister(), 9);
  list->children.push_back(list->children[0]);
  EXPECT_EQ(failure([&] { f->setParameters(list); }), "tried to define 'a' but it is already defined");
}

TEST_F(ResourcesTest, ReturnValueReachesTheFunctionScopeButNotOnTrial) {
  auto f = global->addFunction("f", "()", vtCONST);
  auto body = f->scope->addChildScope("if");
  body->setReturnValue(Value(3.0));
  EXPECT_EQ(f->scope->returnValue(), Value(3.0));
  EXPECT_EQ(body->returnType(), vtCONST);
  body->setDryRun(true);
  body->setReturnValue(Value(4.0));
  EXPECT_EQ(f->scope->returnValue(), Value(3.0));
}

TEST_F(ResourcesTest, ScopeTypeBecomesLoopedBranch) {
  auto s = global->addChildScope("x");
  s->setScopeType(Resources::scopeLoop);
  EXPECT_EQ(s->scopeType(), Resources::scopeLoop);
  s->setScopeType(Resources::scopeBranch);
  EXPECT_EQ(s->scopeType(), Resources::scopeLoopedBranch);
}

TEST_F(ResourcesTest, DumpShowsTheWholeTreeFromItsRoot) {
  global->declareCvar("k", akNONE);
  global->writeCvar("k", 2, akNONE);
  auto loop = global->addChildScope("while");
  loop->setScopeType(Resources::scopeLoop);
  loop->declareVar("v", akNONE);
  std::ostringstream out;
  loop->dump(out);
  EXPECT_EQ(out.str(),
            "Scope global\n  cvar k = 2.000000\n  Scope global:while (Loop)\n    var v (register 1) (uninitialized)\n");
}

// A compile without the symbol-table dump keeps no scope of its own: an
// unrolled loop's pass scope goes with the pass, and so do those below it.
TEST_F(ResourcesTest, ChildScopesLiveOnlyWhileHeldUnlessKeptForTheDump) {
  global->keepChildScopes(false);
  std::weak_ptr<Resources> pass;
  std::weak_ptr<Resources> inner;
  {
    auto unroll = global->addChildScope("unroll");
    unroll->declareVar("v", akNONE);
    auto below = unroll->addChildScope("if");
    pass = unroll;
    inner = below;
    EXPECT_EQ(below->parent(), unroll);
  }
  EXPECT_TRUE(pass.expired());
  EXPECT_TRUE(inner.expired());
  std::ostringstream out;
  global->dump(out);
  EXPECT_EQ(out.str(), "Scope global\n");
  global->keepChildScopes(true);
  global->addChildScope("kept");
  out.str("");
  global->dump(out);
  EXPECT_EQ(out.str(), "Scope global\n  Scope global:kept\n");
}

TEST(ResourcesExceptionTest, EmptyMessageText) { EXPECT_STREQ(ResourcesException().what(), "Resource Exception"); }

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

// Lookups skip scopes that hold nothing; each change below must still reach
// a lookup made from deep inside, after an earlier lookup from there.
struct ChainChangeCase {
  const char* name;
  // Changes the chain root > middle > (empty scopes) > deep; returns what
  // deep->lookup("k") must give afterwards (null: nothing).
  std::function<Resources::ResourceEntry*(std::shared_ptr<Resources>& root, const std::shared_ptr<Resources>& middle,
                                          const std::shared_ptr<Resources>& deep)>
      change;
};
void PrintTo(const ChainChangeCase& c, std::ostream* os) { *os << c.name; }

const ChainChangeCase chainChangeCases[] = {
    {"NothingChanges", [](auto& root, auto&, auto&) { return root->lookup("k"); }},
    {"MiddleDeclaresTheName",
     [](auto&, auto& middle, auto&) {
       middle->declareCvar("k", akNONE);
       return middle->lookup("k");
     }},
    {"EmptyScopeDeclaresTheName",
     [](auto&, auto&, auto& deep) {
       auto inBetween = deep->parent();
       inBetween->declareCvar("k", akNONE);
       return inBetween->lookup("k");
     }},
    {"MiddleMovesUnderAnotherRoot",
     [](auto& root, auto& middle, auto&) {
       auto other = std::make_shared<Resources>("other");
       other->declareConst("k", akNONE);
       middle->setParent(other);
       root = other;  // the old root goes; the test keeps the new one
       return other->lookup("k");
     }},
    {"RootGoes",
     [](auto& root, auto&, auto&) -> Resources::ResourceEntry* {
       root.reset();
       return nullptr;
     }},
};

class ScopeChainChangeTest : public ::testing::TestWithParam<ChainChangeCase> {};

TEST_P(ScopeChainChangeTest, DeepLookupSeesTheChange) {
  auto root = std::make_shared<Resources>("root");
  root->declareCvar("k", akNONE);
  auto middle = root->addChildScope("middle");
  auto deep = middle;
  for (int i = 0; i < 50; ++i) deep = deep->addChildScope("if");
  ASSERT_EQ(deep->lookup("k"), root->lookup("k"));
  auto* expected = GetParam().change(root, middle, deep);
  EXPECT_EQ(deep->lookup("k"), expected);
  EXPECT_EQ(deep->contains("k"), expected != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Resources, ScopeChainChangeTest, ::testing::ValuesIn(chainChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Scopes that hold nothing end without a trace in the lookups below them;
// a scope that ceased to be a stop and then ends is no lookup's stop either.
TEST_F(ResourcesTest, ScopesEndingBelowADeepLookupLeaveItsAnswerRight) {
  global->keepChildScopes(false);
  global->declareCvar("k", akNONE);
  std::vector<std::shared_ptr<Resources>> chain{global->addChildScope("middle")};
  for (int i = 0; i < 20; ++i) chain.push_back(chain.back()->addChildScope("if"));
  const auto deep = chain.back();
  for (int i = 0; i < 5; ++i) deep->addChildScope("if-args")->addChildScope("expr");
  EXPECT_EQ(deep->lookup("k"), global->lookup("k"));
  chain.front()->protect("p");
  EXPECT_EQ(deep->lookup("k"), global->lookup("k"));
  chain.front()->clearProtected();
  chain.erase(chain.begin());  // the former stop ends: the chain above deep is cut
  EXPECT_EQ(deep->lookup("k"), nullptr);
  EXPECT_FALSE(deep->contains("k"));
}

// The trial flag of a scope between deep and the declaration holds back
// writes, also when it is set after deep looked the name up.
TEST_F(ResourcesTest, TrialFlagSetAfterALookupStillHoldsBackWrites) {
  global->declareCvar("k", akNONE);
  global->writeCvar("k", 1, akNONE);
  auto branch = global->addChildScope("if");
  auto deep = branch;
  for (int i = 0; i < 20; ++i) deep = deep->addChildScope("if-body");
  deep->writeCvar("k", 2, akNONE);
  EXPECT_EQ(global->readCvar("k").value, Value(2.0));
  EXPECT_FALSE(global->lookup("k")->accessed);
  branch->setDryRun(true);
  deep->writeCvar("k", 3, akNONE);
  EXPECT_EQ(global->readCvar("k").value, Value(2.0));
  EXPECT_TRUE(global->lookup("k")->accessed);
  branch->setDryRun(false);
  deep->writeCvar("k", 4, akNONE);
  EXPECT_EQ(global->readCvar("k").value, Value(4.0));
}

TEST_F(ResourcesTest, NamesOfDeepScopesJoinEveryLevel) {
  auto scope = global;
  std::string expected = "global";
  for (int i = 0; i < 300; ++i) {
    scope = scope->addChildScope(i % 2 ? "if" : "if-body");
    expected += i % 2 ? ":if" : ":if-body";
  }
  EXPECT_EQ(scope->name(), expected);
  EXPECT_EQ(scope->scopeName().str(), expected);
  auto f = scope->addFunction("f", "(var)", vtVAR);
  EXPECT_EQ(f->scope->name(), expected + ":f(var)");
  f->renewScope();
  EXPECT_EQ(f->scope->name(), expected + ":f(var)");
}

}  // namespace
}  // namespace qorvex::awg

namespace qorvex::awg {
namespace {

// Functions, protected names and the function-scope flag added half-way up a
// deep chain after earlier walks from its bottom are still found from there.
TEST_F(ResourcesTest, DeepWalksSeeFunctionsAndFlagsAddedLater) {
  global->declareCvar("k", akNONE);
  auto middle = global->addChildScope("middle");
  auto deep = middle;
  for (int i = 0; i < 50; ++i) deep = deep->addChildScope("if");
  EXPECT_FALSE(deep->hasFunction("f", ""));
  EXPECT_EQ(failure([&] { deep->returnType(); }), "return statement not in a function");
  EXPECT_NO_THROW(deep->writeCvar("k", 1, akNONE));

  auto f = middle->addFunction("f", "(var)", vtVAR);
  EXPECT_TRUE(deep->hasFunction("f", ""));
  EXPECT_EQ(deep->findFunction("f", "(const)"), f);
  EXPECT_EQ(deep->listOverloads("f"), std::vector<std::string>{"f(var)"});

  middle->protect("k");
  EXPECT_EQ(failure([&] { deep->writeCvar("k", 2, akNONE); }),
            "can't modify a cvar variable depending on a var or inside of a repeat loop");
  middle->clearProtected();
  EXPECT_NO_THROW(deep->writeCvar("k", 2, akNONE));

  middle->setFunctionScope(true);
  middle->setReturnType(vtCONST);
  EXPECT_EQ(deep->returnType(), vtCONST);
}

}  // namespace
}  // namespace qorvex::awg
