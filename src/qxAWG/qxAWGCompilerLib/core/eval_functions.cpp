// User functions and calls. The sequencer has no call stack: a definition
// registers the function and checks its body once, and every call inlines a
// fresh copy of the body behind its own return label. main is compiled in
// place. Calls of other names go to the built-in registry.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_signatures.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <algorithm>

namespace qorvex::awg {

namespace op = operand;

namespace {

ExpressionPtr child(const ExpressionPtr& node, std::size_t i) {
  return node->children.size() > i ? node->children[i] : nullptr;
}

bool isListKind(ExpressionType kind) {
  return kind == eARGLIST || kind == eDECLLIST || kind == ePARAMLIST || kind == eSTMTLIST;
}

std::string joinTypes(const std::vector<VarType>& types) {
  std::string text = "(";
  for (std::size_t i = 0; i < types.size(); ++i) text += (i ? ", " : "") + varTypeName(types[i]);
  return text + ")";
}

}  // namespace

std::string parameterSignature(const ExpressionPtr& parameters) {
  std::vector<VarType> types;
  if (parameters) {
    if (parameters->kind == ePARAMLIST) {
      for (const auto& p : parameters->children) types.push_back(p ? p->declaredType : vtNONE);
    } else {
      types.push_back(parameters->declaredType);
    }
  }
  return joinTypes(types);
}

std::string callSignature(const EvalResultsPtr& arguments) {
  if (!arguments) return {};
  std::vector<VarType> types;
  for (const auto& v : arguments->values) types.push_back(v.varType);
  return joinTypes(types);
}

std::vector<std::string> argumentVariableNames(const ExpressionPtr& arguments) {
  std::vector<std::string> names;
  if (!arguments) return names;
  if (isListKind(arguments->kind)) {
    for (const auto& c : arguments->children) {
      if (c && isListKind(c->kind)) {
        const auto inner = argumentVariableNames(c);
        names.insert(names.end(), inner.begin(), inner.end());
      } else {
        names.push_back(c && c->kind == eVARIABLE ? c->name : std::string());
      }
    }
    return names;
  }
  names.push_back(arguments->kind == eVARIABLE ? arguments->name : std::string());
  return names;
}

EvalResultsPtr Compiler::evaluateFunctionDefinition(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  if (node->children.empty()) {
    reportError(formatMessage(68));
    return result;
  }
  const ExpressionPtr declarator = child(node, 0);
  const std::string name =
      declarator && !declarator->children.empty() && declarator->children[0] ? declarator->children[0]->name : "";
  if (customFunctions().isPredefined(name)) {
    reportError(formatMessageS(72, name));
    return result;
  }
  const std::string signature = parameterSignature(child(node, 1));
  const VarType returnType = child(node, 3) ? child(node, 3)->declaredType : vtVOID;
  std::shared_ptr<Resources::Function> function;
  try {
    function = scope->addFunction(name, signature, returnType);
  } catch (const ResourcesException& e) {
    reportError(e.what());
    return result;
  }
  try {
    function->setParameters(child(node, 1));
  } catch (const ResourcesException& e) {
    reportError(e.what(), child(node, 1) ? child(node, 1)->line : -1);
    return result;
  }
  // Parameters stand for the arguments of calls to come: initialised
  // placeholders of kind arg, so the body can be checked now.
  for (auto& parameter : function->parameters) {
    parameter.argKind = akARG;
    parameter.initialized = true;
    const bool text = parameter.varType == vtSTRING || parameter.varType == vtWAVE;
    parameter.value = text ? Value(std::string()) : Value(std::int32_t{0});
  }
  function->renewScope();
  const ExpressionPtr body = child(node, 2);
  const std::string emptyText = formatMessageSSS(57, varTypeName(returnType), name, signature);
  if (!body) {
    reportWarning(emptyText);
    return result;
  }
  function->scope->setParent(scope);
  EvalResultsPtr checked;
  if (name != "main") {
    // The check's returns write a register like a call's do.
    if (returnType == vtVAR) function->scope->setReturnRegister(nextRegisterId());
    timingGraph().suspend();
    function->body = cloneExpression(body);
    definitionCheck_ = true;
    try {
      checked = evaluate(body, function->scope);
    } catch (...) {
      definitionCheck_ = false;
      timingGraph().resume();
      throw;
    }
    definitionCheck_ = false;
    timingGraph().resume();
  } else {
    checked = evaluate(body, function->scope);
    if (checked) {
      mainNode_ = checked->node;
      result->appendAsmList(std::move(checked->asmList));
    }
  }
  if (!checked) {
    reportWarning(emptyText);
    return makeEvalResults();
  }
  if (returnType != vtVOID && !checked->returns) {
    reportError(formatMessageSS(69, name, varTypeName(returnType)), node->line);
    return makeEvalResults();
  }
  return result;
}

EvalResultsPtr Compiler::evaluateFunctionCall(const ExpressionPtr& node, const ScopePtr& scope) {
  const std::string name = child(node, 0) ? child(node, 0)->name : "";
  if (!scope->hasFunction(name, "")) return callBuiltin(node, name, scope);

  auto result = makeEvalResults();
  // The label leaves the stack again on every exit of the call.
  struct ReturnLabel {
    std::vector<std::string>& stack;
    std::size_t depth;
    bool popped = false;
    ~ReturnLabel() {
      if (!popped && stack.size() > depth) stack.resize(depth);
    }
  } returnLabel{returnLabels_, returnLabels_.size()};
  returnLabels_.push_back(makeUniqueLabel("ret"));

  const ExpressionPtr argumentNode = child(node, 1);
  auto arguments = evaluate(argumentNode, scope);
  // Without the failed argument's value no overload would match.
  if (hasFailed(arguments)) return failedResults();
  const std::string callSig = callSignature(arguments);
  auto function = scope->findFunction(name, callSig);
  if (!function) {
    reportError(formatMessageS(73, name + callSig));
    for (const auto& overload : scope->listOverloads(name)) reportError("\t" + overload);
    return result;
  }
  // Inlined, even an empty body costs its scope, its copy and its label.
  budget_.chargeCall();
  function->renewScope();
  const ScopePtr functionScope = function->scope;
  const VarType returnType = function->returnType;
  std::vector<std::string> parameterNames;
  if (arguments) {
    result->appendAsmList(std::move(arguments->asmList));
    if (arguments->values.size() != function->parameters.size()) {
      reportError(formatMessageArgs(74, name, function->parameters.size(), arguments->values.size()));
      return makeEvalResults();
    }
    for (std::size_t i = 0; i < function->parameters.size(); ++i) {
      const auto& parameter = function->parameters[i];
      const EvalResultValue& argument = arguments->values[i];
      const bool constant = argument.varType == vtCONST || argument.varType == vtCVAR;
      const auto refuse = [&](const char* expected) {
        reportError(formatMessageArgs(67, varTypeName(argument.varType), name, parameter.name, expected));
      };
      parameterNames.push_back(parameter.name);
      try {
        switch (parameter.varType) {
          case vtVAR: {
            const std::int32_t target = functionScope->getRegister(parameter.name);
            result->appendAsmList(constant ? asmCommands().addiValue(target, 0, argument.value)
                                           : asmCommands().addi(target, argument.reg, 0));
            break;
          }
          case vtSTRING:
            if (argument.varType != vtSTRING) return refuse("string"), makeEvalResults();
            functionScope->writeString(parameter.name, argument.value.sharedText(), argument.argKind);
            break;
          case vtCONST:
            if (!constant) return refuse("const"), makeEvalResults();
            functionScope->writeConst(parameter.name, argument.value.toDouble(), argument.argKind, true);
            break;
          case vtWAVE:
            if (argument.varType != vtWAVE) return refuse("wave"), makeEvalResults();
            functionScope->writeWave(parameter.name, argument.value.toString(), argument.argKind);
            break;
          case vtCVAR:
            if (!constant) return refuse("const"), makeEvalResults();
            functionScope->writeCvar(parameter.name, argument.value.toDouble(), argument.argKind);
            break;
          default: break;
        }
      } catch (const ResourcesException& e) {
        reportError(e.what());
      }
    }
  }
  if (returnType == vtVAR) functionScope->setReturnRegister(nextRegisterId());

  timingGraph().suspend();
  const std::int32_t callLine = currentLine();
  const bool outerInCall = inFunctionCall_;
  inFunctionCall_ = true;
  EvalResultsPtr body;
  // Errors in the body name this call's line besides their own.
  callSites_.push_back({name, node->line >= 0 ? node->line : callLine});
  struct CallSite {
    std::vector<std::pair<std::string, std::int32_t>>& sites;
    bool left = false;
    void leave() {
      if (!left) sites.pop_back();
      left = true;
    }
    ~CallSite() { leave(); }
  } site{callSites_};
  try {
    body = evaluate(cloneExpression(function->body), functionScope);
    inFunctionCall_ = outerInCall;
  } catch (CustomFunctionsValueException& e) {
    inFunctionCall_ = outerInCall;
    const auto at = std::find(parameterNames.begin(), parameterNames.end(), e.argumentName());
    if (at == parameterNames.end()) {
      reportError(e.what());
    } else {
      site.leave();  // reported at a call, not in this body
      const auto passed = argumentVariableNames(argumentNode);
      const auto j = static_cast<std::size_t>(at - parameterNames.begin());
      const std::string outerName = j < passed.size() ? passed[j] : std::string();
      if (inFunctionCall_ && !outerName.empty()) {
        // The value came from a variable of the enclosing inlined call: the
        // outermost call that passed it in reports it.
        e.setArgumentName(outerName);
        timingGraph().resume();
        throw;
      }
      setCurrentLine(callLine);
      reportError(e.what());
    }
    body = nullptr;
  } catch (...) {
    inFunctionCall_ = outerInCall;
    timingGraph().resume();
    // The compile ends with this failure: its message names the calls too
    // (if there is the memory for it; the failure is passed on either way).
    try {
      if (unwoundCallContext_.empty()) unwoundCallContext_ = callContext();
    } catch (...) {
    }
    throw;
  }
  timingGraph().resume();
  if (!body) return result;
  if (body->returns && body->failed) return failedResults();

  // Moved, not copied: a call tree would copy each body once per level.
  result->appendAsmList(std::move(body->asmList));
  result->node = body->node;
  auto element = makeElement(TimingElement::func, "", scope->scopeName(), node->line);
  result->setTimingId(element->id);
  result->text = name + (arguments ? "(" + arguments->text + ")" : std::string("()"));
  element->code = result->text;
  timingGraph().closeLink(element->id, 0);
  enterElement(*element);

  if (returnLabels_.empty()) throw CompilerException(formatMessage(175));
  result->appendAsm(asmCommands().label(returnLabels_.back()));
  returnLabels_.pop_back();
  returnLabel.popped = true;
  if (returnType == vtVOID || body->returns) {
    result->setValue(
        EvalResultValue{returnType, akNONE, functionScope->returnValue(), functionScope->returnRegister()});
  }
  return result;
}

namespace {
// Built-ins whose every argument is a number: a waveform passed to them is
// refused before it is built, which for a sample count within the budget can
// take seconds and gigabytes.
bool takesNumbersOnly(const std::string& name) { return name == "wait"; }
}  // namespace

EvalResultsPtr Compiler::callBuiltin(const ExpressionPtr& node, const std::string& name, const ScopePtr& scope) {
  auto result = makeEvalResults();
  const ExpressionPtr argumentNode = child(node, 1);
  if (argumentNode && takesNumbersOnly(name)) {
    const bool list = argumentNode->kind == eARGLIST;
    const std::size_t count = list ? argumentNode->children.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
      const ExpressionPtr& argument = list ? argumentNode->children[i] : argumentNode;
      if (!argument || argument->kind != eFUNCTIONCALL || !child(argument, 0)) continue;
      const std::string& callee = child(argument, 0)->name;
      if (!scope->hasFunction(callee, "") && waveformGenerator_->isWaveformFunction(callee)) {
        reportError(formatMessageS(64, name), child(node, 0) ? child(node, 0)->line : -1);
        return result;
      }
    }
  }
  auto argumentScope = scope->addChildScope(name);
  const std::size_t messagesBefore = messages_.size();
  auto arguments = evaluate(argumentNode, argumentScope);
  // An argument that failed (reported) leaves the call without its value:
  // calling would only add follow-on complaints such as a wrong count.
  const bool argumentFailed =
      hasFailed(arguments) ||
      std::any_of(messages_.begin() + static_cast<std::ptrdiff_t>(messagesBefore), messages_.end(),
                  [](const CompilerMessage& m) { return m.severity == CompilerMessage::error; });
  if (argumentFailed) return failedResults();
  BuiltinArguments values;
  if (arguments) {
    result->appendAsmList(std::move(arguments->asmList));
    values = arguments->values;
  }
  EvalResultsPtr called;
  try {
    called = customFunctions().callFunction(name, values, scope);
  } catch (const CustomFunctionsException& e) {
    reportError(e.what(), child(node, 0) ? child(node, 0)->line : -1);
    return result;
  } catch (CustomFunctionsValueException& e) {
    if (inFunctionCall_) {
      const auto names = argumentVariableNames(argumentNode);
      e.setArgumentName(e.argumentIndex() < names.size() ? names[e.argumentIndex()] : std::string());
      throw;
    }
    reportError(e.what(), node->line);
    return result;
  } catch (const WavetableException& e) {
    reportError(e.what());
    return result;
  }
  if (called) {
    result->appendAsmList(called->asmList);
    result->values = called->values;
    result->node = called->node;
    result->waveform = called->waveform;
  }
  auto element = makeElement(TimingElement::inst, "", scope->scopeName(), node->line);
  result->setTimingId(element->id);
  result->text = name + (arguments ? "(" + arguments->text + ")" : std::string("()"));
  element->code = result->text;
  if (result->waveform) {
    std::string function = result->text;
    std::size_t commas = 0;
    for (std::size_t i = 0; i < function.size(); ++i) {
      if (function[i] == ',' && ++commas == 10) {
        function = function.substr(0, i) + " ...)";
        break;
      }
    }
    result->waveform->function = function;
  }
  timingGraph().closeLink(element->id, 0);
  enterElement(*element);
  return result;
}

}  // namespace qorvex::awg
