#pragma once
// The compiler proper: parses a Cadl program, evaluates its syntax tree into
// an instruction list, has the waveform memory placed, optimises and times
// the list, and records every error, warning and info by line. One Compiler
// compiles one program, on one thread.
#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/asm_optimizer.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/timing_graph.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_scopes.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_message.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/core/timing_elements.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/resources.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "utils/call_ref.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qorvex::awg {

class CustomFunctions;
class Node;
class Wavetable;
class WaveformGenerator;

class Compiler {
public:
  using ScopePtr = std::shared_ptr<Resources>;

  // Evaluations nested deeper than this fail with an internal error.
  static constexpr std::uint64_t recursionLimit = 500;

  // Keeps references to the config and the constants: they must outlive it.
  Compiler(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
           std::shared_ptr<Wavetable> wavetable);
  Compiler(AWGCompilerConfig&&, const DeviceConstants&, std::shared_ptr<Wavetable>) = delete;
  Compiler(const AWGCompilerConfig&, DeviceConstants&&, std::shared_ptr<Wavetable>) = delete;
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // ---- pipeline ----
  // The program as assembler records (placeholders left out). Throws
  // CompilerException; the messages stay readable.
  std::vector<Assembler> compile(const std::string& source);
  // The last compile was asked to stop: it returned no program, and none
  // may be written of it.
  bool stopped() const { return stopped_; }
  // Root of the syntax tree; null for a program without statements.
  ExpressionPtr parse(const std::string& text);
  std::vector<CompilerMessage> getMessages() const { return messages_; }
  void setCancelCallback(CancelCallbackRef callback);
  // The work limits of every compile of this compiler (the defaults unless set).
  void setLimits(const CompileLimits& limits) { budget_.setLimits(limits); }
  CompileBudget& budget() { return budget_; }

  // ---- messages ----
  // A negative line means the current line. Only reportError sets the error flag.
  void reportError(const std::string& text, std::int32_t line = -1);
  void reportWarning(const std::string& text, std::int32_t line = -1);
  void reportInfo(const std::string& text, std::int32_t line = -1);
  void warning(const std::string& text, std::int32_t line = -1) { reportWarning(text, line); }
  // Drops one trailing newline; a message with the same line and text is kept once.
  void addMessage(std::int32_t severity, std::int32_t line, const std::string& text);
  bool hasError() const { return errorFlag_; }
  // Of an operand: an error was reported for it and it has no value, so a
  // complaint about its use would only follow from that first error.
  static bool hasFailed(const EvalResultsPtr& operand) { return operand && operand->failed; }
  // A result that stands for a failed expression, with nothing reported.
  static EvalResultsPtr failedResults();
  // The variable an assignment whose value failed was to write.
  void markAssignmentFailed(const ExpressionPtr& assignment, const ScopePtr& scope);
  void setError() { errorFlag_ = true; }

  // ---- evaluation state the evaluators and built-ins share ----
  std::int32_t currentLine() const { return currentLine_; }
  // Also the line of the instruction builder and the wavetable.
  void setCurrentLine(std::int32_t line);
  std::uint64_t recursionDepth() const { return recursionDepth_; }
  const AWGCompilerConfig& config() const { return config_; }
  const DeviceConstants& deviceConstants() const { return deviceConstants_; }
  AsmCommands& asmCommands() { return *asmCommands_; }
  const std::shared_ptr<AsmCommands>& asmCommandsPtr() const { return asmCommands_; }
  const std::shared_ptr<Wavetable>& wavetable() const { return wavetable_; }
  const std::shared_ptr<WaveformGenerator>& waveformGenerator() const { return waveformGenerator_; }
  CustomFunctions& customFunctions() { return *customFunctions_; }
  TimingGraph& timingGraph() { return timingGraph_; }
  const std::shared_ptr<StaticResources>& staticScope() const { return staticScope_; }
  const std::shared_ptr<GlobalResources>& globalScope() const { return globalScope_; }
  // Throws ProgramTooLargeException after reporting message 12 at the line
  // when the kept instructions of code still growing at the end of list
  // (fed to kept as far as the check needs) exceed what any program may
  // hold; the top-level statements are held to the device's own limit as
  // they complete.
  void checkGrowingCode(KeptInstructionBound& kept, const AsmList& list, std::int32_t line);
  // Adds the element to the timing graph and opens a link from it.
  void enterElement(const TimingElement& element);

  // ---- output accessors (after a successful compile) ----
  bool parseFailed() const { return parseContext_.hasError(); }
  const AsmList& finalAsmList() const { return asmList_; }
  // Four words per instruction: index + offset, index, listing position, source line.
  std::vector<std::uint32_t> lineNumberTable(std::uint32_t offset) const;
  // (node register address, word count) in order of first use.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nodeRecords() const;
  std::pair<std::uint32_t, bool> channelInfo() const { return {channelMask_, channelFlag_}; }
  std::string timingGraphJson() const { return timingGraph_.toJson(); }
  bool sampleRateRequired() const { return deviceSampleRateUsed_; }
  std::int32_t externalTriggerMode() const;
  std::set<std::string> requiredOptions() const;

  // ---- dispatch and lists ----
  EvalResultsPtr evaluate(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateStatement(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateArgument(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateStatementList(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateArgumentList(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateDeclarationList(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateVariable(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateValue(const ExpressionPtr& node);
  EvalResultsPtr evaluateArray(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateLabel(const ExpressionPtr& node);
  // construct: the operator or statement taking the truth, named when a
  // constant's truth can't be taken.
  EvalResultsPtr toBoolOperand(const EvalResultsPtr& operand, const ScopePtr& scope,
                               std::string_view construct = "truth value");
  bool constantTruth(const Value& value, std::string_view construct);
  EvalResultsPtr multiplyByConstant(const EvalResultsPtr& var, const EvalResultsPtr& constant);
  EvalResultsPtr makeRectWave(std::uint32_t length, double amplitude);
  EvalResultsPtr applyWaveFunction(const std::string& name, const EvalResultsPtr& left, const EvalResultsPtr& right);

  // ---- command dispatch and conditionals ----
  EvalResultsPtr evaluateCommand(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateIf(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateIfElse(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateConditional(const ExpressionPtr& node, const ScopePtr& scope);

  // ---- jumps, returns and unary commands ----
  EvalResultsPtr evaluateReturn(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateNegate(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateInvert(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateNot(const ExpressionPtr& node, const ScopePtr& scope);

  // ---- operator dispatch and arithmetic ----
  EvalResultsPtr evaluateOperator(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateAdd(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateSubtract(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateMultiply(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateDivide(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateModulo(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr scaleWave(double factor, const EvalResultsPtr& wave);
  EvalResultsPtr scaleWaveByInt(std::int32_t factor, const EvalResultsPtr& wave);

  // ---- comparison, logical, bitwise and shift ----
  EvalResultsPtr evaluateGreater(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateLess(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateEqual(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateBitAnd(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateBitOr(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateLogicalAnd(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateLogicalOr(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateShift(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope, bool shiftRight);
  EvalResultsPtr invertComparison(const EvalResultsPtr& operand, const ScopePtr& scope);

  // ---- loops ----
  EvalResultsPtr evaluateWhile(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateDoWhile(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateFor(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateRepeat(const ExpressionPtr& node, const ScopePtr& scope);
  AsmList branchIfZero(const EvalResultsPtr& condition, const std::string& label, std::string_view construct);
  AsmList branchIfNonZero(const EvalResultsPtr& condition, const std::string& label, std::string_view construct);

  // ---- functions and calls ----
  EvalResultsPtr evaluateFunctionDefinition(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateFunctionCall(const ExpressionPtr& node, const ScopePtr& scope);

  // ---- switch ----
  EvalResultsPtr evaluateSwitch(const ExpressionPtr& node, const ScopePtr& scope);
  std::vector<EvalResultsPtr> collectCases(const ExpressionPtr& body, const ScopePtr& switchScope,
                                           const ElementPtr& switchElement, const ElementPtr& joinElement,
                                           const EvalResultsPtr& value);
  // The labels a switch has seen so far, so each new one is checked in constant time.
  struct SeenCases {
    std::unordered_set<std::int32_t> values;
    bool hasDefault = false;
  };
  void evaluateCase(const ExpressionPtr& caseNode, std::vector<EvalResultsPtr>& cases, SeenCases& seen,
                    const ScopePtr& switchScope, const ElementPtr& switchElement, const EvalResultsPtr& value);
  EvalResultsPtr evaluateCaseLabel(const ExpressionPtr& caseNode, const ScopePtr& switchScope,
                                   const ElementPtr& switchElement);

  // ---- assignment and increment ----
  EvalResultsPtr evaluateAssign(EvalResultsPtr left, EvalResultsPtr right, const ExpressionPtr& node,
                                const ScopePtr& scope);
  EvalResultsPtr evaluateIncrement(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);
  EvalResultsPtr evaluateDecrement(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope);

private:
  // Runs the dispatch table; depth, cancel poll and line are the caller's.
  EvalResultsPtr dispatch(const ExpressionPtr& node, const ScopePtr& scope);
  EvalResultsPtr evaluateProgram(const ExpressionPtr& ast);
  void runBackEnd(EvalResultsPtr program);
  void annotateSourceLines();
  void dumpAsmList(bool showPlaceholders) const;

  const AWGCompilerConfig& config_;
  const DeviceConstants& deviceConstants_;

  std::int32_t currentLine_ = 0;
  bool errorFlag_ = false;
  bool stopped_ = false;
  // Errors reported so far, duplicates included: what an evaluation
  // reported is the difference across it.
  std::uint64_t errorsReported_ = 0;
  // Flags a result that has no value after errors were reported since
  // errorsBefore.
  void flagFailure(const EvalResultsPtr& result, std::uint64_t errorsBefore) const;
  // Set while a user function's body is inlined at a call.
  bool inFunctionCall_ = false;
  // Set while a non-main function body is checked at its definition.
  bool definitionCheck_ = false;
  std::uint64_t recursionDepth_ = 0;
  // Instructions of the top-level statements that no optimisation removes.
  KeptInstructionBound keptInstructions_;
  CompileBudget budget_;

  std::uint32_t channelMask_ = 0;
  bool channelFlag_ = false;
  bool deviceSampleRateUsed_ = false;
  std::shared_ptr<Node> mainNode_;

  std::vector<CompilerMessage> messages_;
  // (line, text) of every message, so duplicates are found without a scan.
  std::set<std::pair<std::int32_t, std::string>> messageKeys_;
  // Return labels of the functions being inlined; return branches to the top.
  std::vector<std::string> returnLabels_;
  // (name, line) of the user function calls being inlined, outermost first.
  std::vector<std::pair<std::string, std::int32_t>> callSites_;
  // The calls a failure that ends the compile left, as callContext gave them.
  std::string unwoundCallContext_;
  // " (in 'g' called on line 3, in 'f' called on line 9)" for the calls
  // being inlined, innermost first (the two innermost and the outermost of
  // a deeper tree); empty outside calls.
  std::string callContext() const;
  // The parsed source, kept only for the source-line annotation (off by
  // default): one copy, its lines found when annotating.
  std::string annotatedSource_;
  AsmList asmList_;

  std::shared_ptr<Wavetable> wavetable_;
  std::shared_ptr<AsmCommands> asmCommands_;
  std::shared_ptr<WaveformGenerator> waveformGenerator_;
  std::shared_ptr<CustomFunctions> customFunctions_;
  TimingGraph timingGraph_;
  CancelCallbackRef cancelCallback_;
  ParseContext parseContext_;

  std::shared_ptr<StaticResources> staticScope_;
  std::shared_ptr<GlobalResources> globalScope_;

  // ---- private helpers of the statement and operator evaluators (below) ----
  // A pass-by-pass loop unrolling: joins the passes' plan chains, stops at a
  // return, records only the first pass's timing elements.
  struct Unroller {
    // Only the passes count towards the bound, not what the result held before.
    Unroller(Compiler& owner, EvalResultsPtr into)
        : compiler(owner), result(std::move(into)), line(owner.currentLine()) {
      kept.startAt(result->asmList.size());
    }
    // Throws ProgramTooLargeException (reported at the loop's line) once the
    // passes so far hold more instructions than any program may.
    void pass(const EvalResultsPtr& body);
    // Throws UnrollLimitException once the passes went past the configured
    // limit, WorkLimitException past the compile's total (both reported).
    void countPass();
    void suspendOnce();
    void finish();
    Compiler& compiler;
    EvalResultsPtr result;
    EvalResultsPtr previous;
    std::shared_ptr<Node> first;
    std::int32_t line;
    KeptInstructionBound kept;
    std::uint64_t passes = 0;
    bool suspended = false;
    bool stopped = false;
  };
  static std::string typeNameOf(const EvalResultsPtr& operand);
  // The immediate, or message 107 naming the operand and the operator when
  // the value is not a finite 32-bit number.
  std::optional<std::int32_t> immediateOrReport(std::optional<std::int64_t> value, const EvalResultsPtr& operand,
                                                std::int32_t operatorCode);
  std::optional<std::int32_t> immediateOrReport(std::optional<std::int64_t> value, const EvalResultsPtr& operand,
                                                const std::string& function);
  std::int32_t lineOr(const ExpressionPtr& node) const;
  void appendTrueShape(const EvalResultsPtr& result, std::int32_t difference, std::int32_t target);
  void appendFalseShape(const EvalResultsPtr& result, std::int32_t difference, std::int32_t target);
  EvalResultsPtr orderedComparison(const EvalResultsPtr& left, const EvalResultsPtr& right,
                                   const EvalResultsPtr& greater, const EvalResultsPtr& lesser, std::int32_t code);
  EvalResultsPtr bitwise(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope, bool isOr, bool logical);
  std::uint32_t waveLength(const EvalResultsPtr& wave);
  void writeWaveElement(const EvalResultsPtr& target, const EvalResultsPtr& value, const std::string& name,
                        const ScopePtr& scope);
  EvalResultsPtr stepVariable(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr& scope, bool increment);
  EvalResultsPtr evaluateJump(const ExpressionPtr& node);
  EvalResultsPtr copyIntoRegister(const EvalResultsPtr& target, const EvalResultsPtr& value, std::int32_t reg);
  AsmList branchOn(const EvalResultsPtr& condition, const std::string& label, bool onNonZero,
                   std::string_view construct);
  EvalResultsPtr callBuiltin(const ExpressionPtr& node, const std::string& name, const ScopePtr& scope);

  // ---- parameters standing in for the values of calls (parameter_values.cpp) ----
  // A constant of argument kind arg: a parameter, or computed from one, in
  // the check of a function body at its definition.
  static bool standsForParameter(const EvalResultsPtr& operand);
  // A stand-in of the type: a constant 0 of kind arg, or a var register.
  EvalResultsPtr parameterPlaceholder(VarType type);
  // Runs an operation on numbers (right absent for one operand). When one of
  // them stands for a parameter, a failure of the operation on the stand-in
  // value is taken back (messages and all) and yields a stand-in; a constant
  // result is a stand-in too.
  EvalResultsPtr withParameterValues(const EvalResultsPtr& left, const EvalResultsPtr& right,
                                     CallRef<EvalResultsPtr()> step);
};

}  // namespace qorvex::awg
