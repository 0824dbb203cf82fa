#pragma once
// One scope of a compilation's symbol table: symbols, user functions, child
// scopes, and the flags the conditional and loop evaluators set.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/scope_name.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace qorvex::awg {

struct PredefinedConstantsConfig;

class Resources : public std::enable_shared_from_this<Resources> {
public:
  enum ScopeType : std::int32_t { scopeNone = 0, scopeLoop = 1, scopeBranch = 2, scopeLoopedBranch = 3 };

  struct ResourceEntry {
    VarType varType = vtNONE;
    ArgKind argKind = akNONE;
    Value value;
    std::int32_t reg = -1;
    std::string name;
    bool initialized = false;
    bool accessed = false;  // found by a lookup while a scope on the way was on trial
    // Its last assignment failed with an error: reads stay quiet until a
    // write succeeds.
    bool writeFailed = false;
  };

  struct Function {
    std::string name;
    std::string signature;
    VarType returnType = vtNONE;
    std::vector<ResourceEntry> parameters;
    std::shared_ptr<Resources> scope;
    ExpressionPtr body;

    // One parameter per child of a parameter list, one for a single parameter node, none for null.
    void setParameters(const ExpressionPtr& parameterList);
    bool signatureMatches(const std::string& other) const;
    // A fresh scope named name + signature, same parent, holding the parameters.
    void renewScope();
  };

  // A scope named name, below parent (may be null); a scope with a fallback
  // looks names it lacks up there last.
  Resources(ScopeName name, const std::shared_ptr<Resources>& parent = nullptr,
            std::shared_ptr<Resources> fallback = nullptr);
  virtual ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  // This scope, its parents, then the fallback; null when absent.
  virtual ResourceEntry* lookup(const std::string& name);
  bool contains(const std::string& name);

  std::shared_ptr<Resources> addChildScope(const std::string& name);
  // Whether this scope and the scopes made below it keep their child scopes
  // alive for the symbol-table dump (the default). Without, a child lives as
  // long as its evaluation holds it: a long unrolling does not keep a scope
  // for every pass.
  void keepChildScopes(bool keep) { keepChildren_ = keep; }
  void setParent(const std::shared_ptr<Resources>& parent);
  std::shared_ptr<Resources> parent() const { return parent_.lock(); }
  // The full name, parent's first ("global:if:if-body").
  std::string name() const { return name_.str(); }
  // The same name, sharing its parent's prefix: what timing elements keep.
  const ScopeName& scopeName() const { return name_; }
  ScopeType scopeType() const { return scopeType_; }
  void setScopeType(ScopeType type);
  bool isFunctionScope() const { return functionScope_; }
  void setFunctionScope(bool value);
  bool dryRun() const { return dryRun_; }
  void setDryRun(bool value);
  bool caseMatched() const { return caseMatched_; }
  void setCaseMatched(bool value) { caseMatched_ = value; }
  void protect(const std::string& name);
  void clearProtected();

  VarType getVarType(const std::string& name);
  std::int32_t getRegister(const std::string& name);
  void checkReadable(const std::string& name);
  EvalResultValue readConst(const std::string& name, bool mustHoldValue = true);
  EvalResultValue readString(const std::string& name, bool mustHoldValue = true);
  EvalResultValue readWave(const std::string& name, bool mustHoldValue = true);
  EvalResultValue readCvar(const std::string& name, bool mustHoldValue = true);

  void declareVar(const std::string& name, ArgKind kind);
  void declareString(const std::string& name, ArgKind kind);
  void declareConst(const std::string& name, ArgKind kind);
  void declareCvar(const std::string& name, ArgKind kind);
  void declareWave(const std::string& name, const std::string& waveformName);

  void writeConst(const std::string& name, double value, ArgKind kind, bool redefinitionAllowed);
  void writeCvar(const std::string& name, double value, ArgKind kind);
  void writeString(const std::string& name, const std::string& text, ArgKind kind);
  // The text shared, not copied.
  void writeString(const std::string& name, const SharedText& text, ArgKind kind);
  void writeWave(const std::string& name, const std::string& waveformName, ArgKind kind);
  void markVarWritten(const std::string& name);
  // For an assignment whose value failed; nothing for an unknown name.
  void markWriteFailed(const std::string& name);
  bool writeFailed(const std::string& name);

  // Stored up to and including the enclosing function scope; nothing on trial.
  void setReturnValue(const Value& value);
  void setReturnType(VarType type);
  VarType returnType();
  Value returnValue();
  std::int32_t returnRegister();
  void setReturnRegister(std::int32_t reg);

  std::shared_ptr<Function> addFunction(const std::string& name, const std::string& signature, VarType returnType);
  std::shared_ptr<Function> findFunction(const std::string& name, const std::string& signature);
  bool hasFunction(const std::string& name, const std::string& signature);
  std::vector<std::string> listOverloads(const std::string& name);

  // The device's predefined constants, as double consts.
  void definePredefinedConstants(const PredefinedConstantsConfig& config);

  // Symbol tables of the whole scope tree, from its root.
  void dump(std::ostream& out);
  void dump();

protected:
  struct Found {
    ResourceEntry* entry = nullptr;
    bool onTrial = false;
  };
  Found find(const std::string& name);
  ResourceEntry* findLocal(const std::string& name);

private:
  ResourceEntry& declare(const std::string& name, VarType type, ArgKind kind, Value value);
  ResourceEntry& writable(const std::string& name, VarType type, Found& found);
  ResourceEntry& readable(const std::string& name, VarType type, bool mustHoldValue, int mismatchCode,
                          const char* wanted);
  Resources* functionScope();
  // The nearest ancestor a walk up the chain has to look at (names, functions,
  // protected names, a fallback, the trial or function-scope flag); null at
  // the root. Cached until any scope gains one of those.
  Resources* nextStop();
  bool isStop() const {
    return dryRun_ || functionScope_ || fallback_ || !entryByName_.empty() || !functions_.empty() ||
           !protectedNames_.empty();
  }
  bool isProtected(const std::string& name);
  void dumpTree(std::ostream& out, int indent);

  ScopeName name_;
  std::weak_ptr<Resources> parent_;
  Resources* nextStop_ = nullptr;
  std::uint64_t nextStopVersion_ = 0;  // 0: never computed
  std::shared_ptr<Resources> fallback_;
  ResourceEntry& addEntry(ResourceEntry entry);

  std::deque<ResourceEntry> entries_;  // stable addresses for lookup results
  // First entry of each name: declarations and lookups stay constant-time in
  // scopes holding thousands of names.
  std::unordered_map<std::string, ResourceEntry*> entryByName_;
  std::vector<std::shared_ptr<Resources>> children_;
  bool keepChildren_ = true;
  std::vector<std::shared_ptr<Function>> functions_;  // in order of definition
  // The overloads of each name, in order of definition: a program of many
  // functions is checked and called in time linear in their number.
  std::unordered_map<std::string, std::vector<std::shared_ptr<Function>>> functionsByName_;
  const std::vector<std::shared_ptr<Function>>* overloadsOf(const std::string& name) const;
  std::vector<std::string> protectedNames_;
  ScopeType scopeType_ = scopeNone;
  bool functionScope_ = false;
  bool dryRun_ = false;
  bool caseMatched_ = false;
  VarType returnType_ = vtNONE;
  Value returnValue_;
  std::int32_t returnRegister_ = -1;
};

}  // namespace qorvex::awg
