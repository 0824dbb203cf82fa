#include "qxAWG/qxAWGCompilerLib/front-end/resources.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>

namespace qorvex::awg {

namespace {
// Bumped by every change that can move a scope's next stop: a scope gaining
// its first name, function or protected name, a flag changing, a parent set,
// a stop losing its protected names or a stop destroyed. Only stops are ever
// cached as a next stop, and every way of ceasing to be one bumps: a scope
// that is no stop when destroyed is nobody's cached stop, and its end leaves
// the caches of a deep nest's scopes standing.
// One counter for all threads: another compile's changes only cost a fresh walk.
std::atomic<std::uint64_t> scopeChainVersion{1};

void scopeChainChanged() { scopeChainVersion.fetch_add(1, std::memory_order_relaxed); }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}
}  // namespace

Resources::Resources(ScopeName name, const std::shared_ptr<Resources>& parent, std::shared_ptr<Resources> fallback)
    : name_(std::move(name)), parent_(parent), fallback_(std::move(fallback)) {}

Resources::~Resources() {
  if (isStop()) scopeChainChanged();
}

void Resources::clearProtected() {
  if (protectedNames_.empty()) return;
  protectedNames_.clear();
  scopeChainChanged();
}

void Resources::setParent(const std::shared_ptr<Resources>& parent) {
  parent_ = parent;
  scopeChainChanged();
}

void Resources::setFunctionScope(bool value) {
  if (value == functionScope_) return;
  functionScope_ = value;
  scopeChainChanged();
}

void Resources::protect(const std::string& name) {
  if (protectedNames_.empty()) scopeChainChanged();
  protectedNames_.push_back(name);
}

void Resources::setDryRun(bool value) {
  if (value == dryRun_) return;
  dryRun_ = value;
  scopeChainChanged();
}

Resources* Resources::nextStop() {
  const auto version = scopeChainVersion.load(std::memory_order_relaxed);
  if (nextStopVersion_ == version) return nextStop_;
  // Up through scopes a lookup would pass by, to a stop or to a scope that
  // still knows its own; every scope on the way shares that answer.
  Resources* stop = nullptr;
  for (Resources* scope = this;;) {
    const auto parent = scope->parent_.lock();
    if (!parent || parent->isStop()) {
      stop = parent.get();
      break;
    }
    if (parent->nextStopVersion_ == version) {
      stop = parent->nextStop_;
      break;
    }
    scope = parent.get();
  }
  for (Resources* scope = this; scope != stop;) {
    scope->nextStop_ = stop;
    scope->nextStopVersion_ = version;
    const auto parent = scope->parent_.lock();
    if (!parent || parent->nextStopVersion_ == version) break;
    scope = parent.get();
  }
  return stop;
}

Resources::ResourceEntry* Resources::findLocal(const std::string& name) {
  const auto found = entryByName_.find(name);
  return found == entryByName_.end() ? nullptr : found->second;
}

Resources::ResourceEntry& Resources::addEntry(ResourceEntry entry) {
  auto& added = entries_.emplace_back(std::move(entry));
  if (entryByName_.empty()) scopeChainChanged();
  entryByName_.try_emplace(added.name, &added);
  return added;
}

Resources::Found Resources::find(const std::string& name) {
  Found found;
  std::shared_ptr<Resources> fallback;
  // Scopes between stops hold no names, no fallback and no trial flag.
  for (Resources* scope = this; scope; scope = scope->nextStop()) {
    found.onTrial = found.onTrial || scope->dryRun_;
    if (auto* entry = scope->findLocal(name)) {
      found.entry = entry;
      break;
    }
    if (!fallback) fallback = scope->fallback_;
  }
  if (!found.entry && fallback) found.entry = fallback->lookup(name);
  if (found.entry && found.onTrial) found.entry->accessed = true;
  return found;
}

Resources::ResourceEntry* Resources::lookup(const std::string& name) { return find(name).entry; }

bool Resources::contains(const std::string& name) {
  for (Resources* scope = this; scope; scope = scope->nextStop())
    if (scope->findLocal(name)) return true;
  return false;
}

std::shared_ptr<Resources> Resources::addChildScope(const std::string& name) {
  auto child = std::make_shared<Resources>(name_.child(name), shared_from_this());
  child->keepChildren_ = keepChildren_;
  if (keepChildren_) children_.push_back(child);
  return child;
}

void Resources::setScopeType(ScopeType type) { scopeType_ = scopeType_ == scopeNone ? type : scopeLoopedBranch; }

VarType Resources::getVarType(const std::string& name) {
  auto* entry = lookup(name);
  if (!entry) throw ResourcesException(formatMessageS(173, name));
  return entry->varType;
}

std::int32_t Resources::getRegister(const std::string& name) {
  auto* entry = lookup(name);
  if (!entry) throw ResourcesException(formatMessageS(172, name));
  if (entry->reg < 1) entry->reg = nextRegisterId();
  return entry->reg;
}

void Resources::checkReadable(const std::string& name) {
  auto* entry = lookup(name);
  if (!entry || !entry->initialized) throw ResourcesException(formatMessageS(172, name));
  if (entry->varType == vtSTRING) throw ResourcesException(formatMessageSS(170, "string", "var"));
}

Resources::ResourceEntry& Resources::readable(const std::string& name, VarType type, bool mustHoldValue,
                                              int mismatchCode, const char* wanted) {
  auto* entry = lookup(name);
  if (!entry || (mustHoldValue && !entry->initialized)) throw ResourcesException(formatMessageS(172, name));
  if (entry->varType != type)
    throw ResourcesException(formatMessageSS(mismatchCode, varTypeName(entry->varType), wanted));
  return *entry;
}

EvalResultValue Resources::readConst(const std::string& name, bool mustHoldValue) {
  const auto& e = readable(name, vtCONST, mustHoldValue, 171, "const");
  return {vtCONST, e.argKind, e.value, -1};
}

EvalResultValue Resources::readString(const std::string& name, bool mustHoldValue) {
  const auto& e = readable(name, vtSTRING, mustHoldValue, 170, "string");
  return {vtSTRING, e.argKind, Value(e.value.sharedText()), -1};
}

EvalResultValue Resources::readWave(const std::string& name, bool mustHoldValue) {
  const auto& e = readable(name, vtWAVE, mustHoldValue, 170, "wave");
  return {vtWAVE, e.argKind, e.value, -1};
}

EvalResultValue Resources::readCvar(const std::string& name, bool mustHoldValue) {
  const auto& e = readable(name, vtCVAR, mustHoldValue, 171, "CVAR");
  return {vtCVAR, e.argKind, e.value, -1};
}

Resources::ResourceEntry& Resources::declare(const std::string& name, VarType type, ArgKind kind, Value value) {
  if (findLocal(name)) throw ResourcesException(formatMessageS(167, name));
  ResourceEntry entry;
  entry.varType = type;
  entry.argKind = kind;
  entry.value = std::move(value);
  entry.name = name;
  entry.initialized = kind == akARG;
  return addEntry(std::move(entry));
}

void Resources::declareVar(const std::string& name, ArgKind kind) {
  declare(name, vtVAR, kind, Value(std::int32_t{0})).reg = nextRegisterId();
}
void Resources::declareString(const std::string& name, ArgKind kind) {
  declare(name, vtSTRING, kind, Value(std::string()));
}
void Resources::declareConst(const std::string& name, ArgKind kind) {
  declare(name, vtCONST, kind, Value(std::int32_t{0}));
}
void Resources::declareCvar(const std::string& name, ArgKind kind) {
  declare(name, vtCVAR, kind, Value(std::int32_t{0}));
}
void Resources::declareWave(const std::string& name, const std::string& waveformName) {
  declare(name, vtWAVE, akNONE, Value(waveformName)).initialized = true;
}

bool Resources::isProtected(const std::string& name) {
  for (Resources* scope = this; scope; scope = scope->nextStop())
    if (std::find(scope->protectedNames_.begin(), scope->protectedNames_.end(), name) != scope->protectedNames_.end())
      return true;
  return false;
}

Resources::ResourceEntry& Resources::writable(const std::string& name, VarType type, Found& found) {
  found = find(name);
  if (!found.entry) throw ResourcesException(formatMessageS(172, name));
  if (found.entry->varType != type)
    throw ResourcesException(formatMessageSS(171, varTypeName(type), varTypeName(found.entry->varType)));
  if (isProtected(name)) throw ResourcesException(formatMessageS(222, varTypeName(type)));
  return *found.entry;
}

void Resources::writeConst(const std::string& name, double value, ArgKind kind, bool redefinitionAllowed) {
  Found found;
  auto& entry = writable(name, vtCONST, found);
  if (!redefinitionAllowed && entry.initialized) throw ResourcesException(formatMessage(32));
  if (!found.onTrial) {
    entry.value = Value(value);
    entry.argKind = kind;
  }
  entry.initialized = true;
  entry.writeFailed = false;
}

void Resources::writeCvar(const std::string& name, double value, ArgKind kind) {
  Found found;
  auto& entry = writable(name, vtCVAR, found);
  if (!found.onTrial) {
    entry.value = Value(value);
    entry.argKind = kind;
  }
  entry.initialized = true;
  entry.writeFailed = false;
}

void Resources::writeString(const std::string& name, const std::string& text, ArgKind kind) {
  writeString(name, SharedText(text), kind);
}

void Resources::writeString(const std::string& name, const SharedText& text, ArgKind kind) {
  Found found;
  auto& entry = writable(name, vtSTRING, found);
  if (!found.onTrial) {
    entry.value = Value(text);
    entry.argKind = kind;
  }
  entry.initialized = true;
  entry.writeFailed = false;
}

void Resources::writeWave(const std::string& name, const std::string& waveformName, ArgKind kind) {
  Found found;
  auto& entry = writable(name, vtWAVE, found);
  if (!found.onTrial) {
    entry.value = Value(waveformName);
    entry.argKind = kind;
  }
  entry.initialized = true;
  entry.writeFailed = false;
}

void Resources::markVarWritten(const std::string& name) {
  auto* entry = lookup(name);
  if (!entry) throw ResourcesException(formatMessageS(172, name));
  if (entry->varType != vtVAR) throw ResourcesException(formatMessageSS(171, "var", varTypeName(entry->varType)));
  entry->initialized = true;
  entry->writeFailed = false;
}

void Resources::markWriteFailed(const std::string& name) {
  if (auto* entry = lookup(name)) entry->writeFailed = true;
}

bool Resources::writeFailed(const std::string& name) {
  const auto* entry = lookup(name);
  return entry && entry->writeFailed;
}

Resources* Resources::functionScope() {
  for (Resources* scope = this; scope; scope = scope->nextStop())
    if (scope->functionScope_) return scope;
  throw ResourcesException(formatMessage(169));
}

void Resources::setReturnValue(const Value& value) {
  if (dryRun_) return;
  auto* function = functionScope();
  for (auto scope = shared_from_this(); scope; scope = scope->parent_.lock()) {
    scope->returnValue_ = value;
    if (scope.get() == function) break;
  }
}

void Resources::setReturnType(VarType type) {
  auto* function = functionScope();
  for (auto scope = shared_from_this(); scope; scope = scope->parent_.lock()) {
    scope->returnType_ = type;
    if (scope.get() == function) break;
  }
}

VarType Resources::returnType() { return functionScope()->returnType_; }
Value Resources::returnValue() { return functionScope()->returnValue_; }
std::int32_t Resources::returnRegister() { return functionScope()->returnRegister_; }
void Resources::setReturnRegister(std::int32_t reg) { functionScope()->returnRegister_ = reg; }

std::shared_ptr<Resources::Function> Resources::addFunction(const std::string& name, const std::string& signature,
                                                            VarType returnType) {
  if (const auto* same = overloadsOf(name))
    for (const auto& f : *same)
      if (f->signatureMatches(signature)) throw ResourcesException(formatMessageS(167, name));
  auto function = std::make_shared<Function>();
  function->name = name;
  function->signature = signature;
  function->returnType = returnType;
  function->scope = std::make_shared<Resources>(name_.child(name + signature), shared_from_this());
  function->scope->functionScope_ = true;
  function->scope->returnType_ = returnType;
  if (functions_.empty()) scopeChainChanged();
  functions_.push_back(function);
  functionsByName_[name].push_back(function);
  return function;
}

const std::vector<std::shared_ptr<Resources::Function>>* Resources::overloadsOf(const std::string& name) const {
  const auto it = functionsByName_.find(name);
  return it == functionsByName_.end() ? nullptr : &it->second;
}

std::shared_ptr<Resources::Function> Resources::findFunction(const std::string& name, const std::string& signature) {
  for (Resources* scope = this; scope; scope = scope->nextStop())
    if (const auto* same = scope->overloadsOf(name))
      for (const auto& f : *same)
        if (f->signatureMatches(signature)) return f;
  return nullptr;
}

bool Resources::hasFunction(const std::string& name, const std::string& signature) {
  if (!signature.empty()) return findFunction(name, signature) != nullptr;
  for (Resources* scope = this; scope; scope = scope->nextStop())
    if (scope->overloadsOf(name)) return true;
  return false;
}

std::vector<std::string> Resources::listOverloads(const std::string& name) {
  std::vector<std::string> overloads;
  for (Resources* scope = this; scope; scope = scope->nextStop())
    if (const auto* same = scope->overloadsOf(name))
      for (const auto& f : *same) overloads.push_back(f->name + f->signature);
  return overloads;
}

void Resources::Function::setParameters(const ExpressionPtr& parameterList) {
  parameters.clear();
  if (!parameterList) return;
  std::vector<ExpressionPtr> nodes;
  if (parameterList->kind == ePARAMLIST)
    nodes = parameterList->children;
  else
    nodes.push_back(parameterList);
  for (const auto& node : nodes) {
    if (!node) throw ResourcesException(formatMessageS(18, "parameter"));
    for (const auto& p : parameters)
      if (p.name == node->name) throw ResourcesException(formatMessageS(167, node->name));
    ResourceEntry entry;
    entry.name = node->name;
    entry.varType = node->declaredType;
    parameters.push_back(std::move(entry));
  }
}

bool Resources::Function::signatureMatches(const std::string& other) const {
  if (signature.size() <= 2 && other.size() <= 2) return true;
  auto normalise = [](std::string text) {
    replaceAll(text, "cvar", "const");
    replaceAll(text, "const", "var");
    return text;
  };
  return normalise(signature) == normalise(other);
}

void Resources::Function::renewScope() {
  const auto parent = scope ? scope->parent() : nullptr;
  auto fresh = std::make_shared<Resources>(
      parent ? parent->scopeName().child(name + signature) : ScopeName(name + signature), parent);
  for (const auto& p : parameters) fresh->addEntry(p);
  if (scope) {
    fresh->functionScope_ = scope->functionScope_;
    fresh->returnType_ = scope->returnType_;
    fresh->returnValue_ = scope->returnValue_;
    fresh->returnRegister_ = scope->returnRegister_;
  }
  scope = fresh;
}

void Resources::dumpTree(std::ostream& out, int indent) {
  static const char* const kinds[] = {"", "Loop", "Branch", "LoopedBranch"};
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  out << pad << "Scope " << name_.str();
  if (scopeType_ != scopeNone) out << " (" << kinds[scopeType_] << ")";
  out << "\n";
  for (const auto& e : entries_) {
    out << pad << "  " << varTypeName(e.varType) << " " << e.name;
    if (e.initialized && e.value.tag() != tagNONE) out << " = " << e.value.toString();
    if (e.reg >= 0) out << " (register " << e.reg << ")";
    if (!e.initialized) out << " (uninitialized)";
    out << "\n";
  }
  for (const auto& f : functions_) {
    out << pad << "  function " << varTypeName(f->returnType) << " " << f->name << f->signature << "\n";
    if (f->scope) f->scope->dumpTree(out, indent + 2);
  }
  for (const auto& child : children_) child->dumpTree(out, indent + 1);
}

void Resources::dump(std::ostream& out) {
  auto root = shared_from_this();
  while (auto parent = root->parent()) root = parent;
  root->dumpTree(out, 0);
}

void Resources::dump() { dump(std::cout); }

}  // namespace qorvex::awg
