// Compiler::compile, step by step: parse, scopes, evaluation, waveform
// memory, load planning, optimisation, timing; every failure path ends in
// a CompilerException after its messages were recorded.
#include "qxAWG/qxAWGCompilerLib/backend/asm_optimizer.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/timing_analysis.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_dumps.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/source_text.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/ast_dump.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parser.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/predefined_constants.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/cache.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <boost/throw_exception.hpp>

#include <iostream>
#include <new>

namespace qorvex::awg {
namespace {

// Never destroyed: threads left running at exit may still read them.
const auto& dashLine = *new std::string(47, '-');

[[noreturn]] void fail(const std::string& text, const char* function, int line) {
  boost::throw_exception(CompilerException(text), boost::source_location("Compiler", static_cast<std::uint_least32_t>(line), function));
}

}  // namespace

ExpressionPtr Compiler::parse(const std::string& text) {
  parseContext_.reset();
  parseContext_.setCancelCheck([this] { return stopped_ = cancelRequested(cancelCallback_); });
  ExpressionPtr root = awg::parse(text, parseContext_);
  if (parseContext_.hasError()) fail("Syntax error while parsing sequence", "parse", __LINE__);
  if (config_.sourceLineComments) annotatedSource_ = text;
  return root;
}

std::vector<Assembler> Compiler::compile(const std::string& source) {
  errorFlag_ = false;
  stopped_ = false;
  messages_.clear();
  messageKeys_.clear();
  if (config_.coreIndex >= config_.coreCount)
    fail(formatMessageArgs(39, config_.coreIndex, config_.coreCount), "compile", __LINE__);
  resetAsmIdCounter();
  // Element and link ids restart with every compile, like labels and registers.
  resetTimingElementCounter();
  resetTimingLinkCounter();

  const auto ast = parse(normalizeLineEndings(source));
  if (!ast) return {};
  if (stopped_ || cancelRequested(cancelCallback_)) {
    stopped_ = true;
    return {};
  }
  if (config_.dumpFlags & dumpSyntaxTreeFlag) {
    std::cout << "Generated Abstract Syntax Tree:\n" << dashLine << "\n";
    dumpAst(ast);
  }

  try {
    runBackEnd(evaluateProgram(ast));
  } catch (const CompileCancelledException&) {
    // Asked to stop, in the evaluation or any step after it: no program and
    // no error, whatever step was under way.
    stopped_ = true;
    return {};
  }

  std::vector<Assembler> records;
  records.reserve(asmList_.size());
  for (const auto& entry : asmList_)
    if (entry.instruction.opcode != opNone) records.push_back(entry.instruction);
  deviceSampleRateUsed_ = staticScope_->deviceSampleRateUsed();
  return records;
}

EvalResultsPtr Compiler::evaluateProgram(const ExpressionPtr& ast) {
  staticScope_ = std::make_shared<StaticResources>([this](const std::string& text) { reportWarning(text, -1); });
  PredefinedConstantsConfig constants;
  constants.deviceType = config_.deviceType;
  constants.sampleRate = config_.sampleRate;
  constants.defaultSampleRate = deviceConstants_.sampleClock;
  staticScope_->definePredefinedConstants(constants);
  globalScope_ = std::make_shared<GlobalResources>(staticScope_);
  globalScope_->keepChildScopes((config_.dumpFlags & dumpSymbolTablesFlag) != 0);
  customFunctions_->setStaticScope(staticScope_);

  const auto start = makeElement(TimingElement::start);
  enterElement(*start);

  recursionDepth_ = 0;
  callSites_.clear();
  unwoundCallContext_.clear();
  keptInstructions_ = KeptInstructionBound();
  budget_.reset();
  EvalResultsPtr program;
  try {
    program = evaluate(ast, globalScope_);
  } catch (const ProgramTooLargeException&) {
    fail("Compiler error while generating assembly", "compile", __LINE__);
  } catch (const UnrollLimitException&) {
    fail("Compiler error while evaluating sequence", "compile", __LINE__);
  } catch (const WorkLimitException&) {
    fail("Compiler error while evaluating sequence", "compile", __LINE__);
  } catch (const CompileCancelledException&) {
    // A stop is not a fault of the program: the compile's end takes it.
    throw;
  } catch (const ResourcesException& e) {
    reportError(e.what() + unwoundCallContext_, currentLine_);
    fail("Internal compiler error", "compile", __LINE__);
  } catch (const boost::numeric::bad_numeric_cast& e) {
    reportError(e.what() + unwoundCallContext_, currentLine_);
    fail("Numeric error in sequence", "compile", __LINE__);
  } catch (const std::bad_alloc&) {
    // Out of memory is the computer's state, not an error of the program:
    // the caller gets it as such.
    throw;
  } catch (const std::exception& e) {
    reportError(e.what() + unwoundCallContext_, currentLine_);
    fail("Error in sequence", "compile", __LINE__);
  } catch (...) {
    reportError(formatMessageArgs(247), currentLine_);
    fail("Error in sequence", "compile", __LINE__);
  }
  if (errorFlag_) fail("Compiler error while evaluating sequence", "compile", __LINE__);

  const auto end = makeElement(TimingElement::end);
  timingGraph_.closeLink(end->id, 0);
  timingGraph_.addElement(*end);

  setCurrentLine(0);
  asmList_.clear();
  asmList_.push_back(asmCommands_->label(makeUniqueLabel(globalScope_, "start")));

  // The initial load marker opens the program; the planner's root sits on it.
  auto load = asmCommands_->loadMarker();
  load.timingElement = start->id;
  if (mainNode_ && globalScope_->hasFunction("main", std::string())) load.asmId = mainNode_->asmID;
  asmList_.push_back(std::move(load));
  if (program) {
    if (asmList_.size() + program->asmList.size() > asmList_.capacity())
      asmList_.reserve(asmList_.size() + program->asmList.size() + 3);
    for (auto& entry : program->asmList) asmList_.push_back(std::move(entry));
    program->asmList.clear();
  }
  asmList_.push_back(asmCommands_->wwvf());
  asmList_.push_back(asmCommands_->nop());
  auto endEntry = asmCommands_->end();
  endEntry.timingElement = end->id;
  asmList_.push_back(std::move(endEntry));
  return program;
}

void Compiler::runBackEnd(EvalResultsPtr program) {
  Prefetch planner(config_, deviceConstants_, asmCommands_, globalScope_,
                   [this](const std::string& text) { reportWarning(text, -1); });
  planner.setCancel(cancelCallback_);
  const bool hasMain = mainNode_ && globalScope_->hasFunction("main", std::string());
  // asmList_[1] is the load marker behind the start label.
  planner.buildRoot(hasMain ? mainNode_ : (program ? program->node : nullptr), asmList_[1]);

  auto cancelled = [this] { return cancelRequested(cancelCallback_); };
  AsmOptimizer optimizer(
      deviceConstants_, static_cast<std::uint8_t>(config_.optimizerFlags),
      [this](std::int32_t line, const std::string& text) { reportError(text, line); },
      [this](std::int32_t line, const std::string& text) { reportInfo(text, line); }, cancelled);
  asmList_ = optimizer.removeUnreachable(std::move(asmList_));
  // What no later step removes already tells a program that cannot fit: it
  // fails here, before planning, optimising and assembling cost their time
  // and memory.
  if (const auto kept = AsmOptimizer::keptInstructionCount(asmList_); kept > deviceConstants_.maxInstructions) {
    reportError(formatMessageArgs(12, kept, deviceConstants_.maxInstructions), 0);
    fail("Compiler error while generating assembly", "compile", __LINE__);
  }

  // A planning failure is the program's error; the later steps still run so
  // every message of the compile is collected. The cache model's failures
  // ("cache memory full") are the program's errors too.
  auto planStep = [this](auto&& step) {
    try {
      step();
    } catch (const QXAWGCompilerException& e) {
      reportError(e.what(), currentLine_);
    } catch (const CacheException& e) {
      reportError(e.what(), currentLine_);
    }
  };
  planStep([&] { planner.prepare(); });

  try {
    wavetable_->setUsedWaveforms(planner.coreWaveformList(config_.coreIndex));
    wavetable_->assignWaveIndexImplicit();
    wavetable_->alignWaveformSizes();
    if (config_.fifoPlayMode) {
      wavetable_->assignWaveformAllocationSizes();
      planner.markFixed();
    }
    wavetable_->allocate(config_.explicitPrefetch && config_.fifoPlayMode, deviceConstants_.waveformsByIndex);
  } catch (const WavetableException& e) {
    reportError(e.what(), currentLine_);
    fail("Error updating waveforms", "compile", __LINE__);
  }

  planStep([&] { planner.place(); });
  if (config_.dumpFlags & dumpPrefetchTreeFlag) {
    std::cout << "Generated Tree:\n" << dashLine << "\n";
    planner.dump(nullptr, 0);
  }
  try {
    asmList_ = planner.rewrite(std::move(asmList_));
  } catch (const QXAWGCompilerException& e) {
    fail(e.what(), "compile", __LINE__);
  } catch (const CacheException& e) {
    reportError(e.what(), currentLine_);
    fail("Compiler error while assembling output file", "compile", __LINE__);
  }

  try {
    asmList_ = optimizer.optimize(AsmList(asmList_));
  } catch (const OptimizeException& e) {
    // The unoptimised list stays for the dump; the compile fails below.
    reportError(e.what(), e.line() < 0 ? currentLine_ : e.line());
  }

  if (config_.deviceType == deviceVarnLI || config_.deviceType == deviceVarnQA) {
    auto clear = asmCommands_->clearSyncRegisters();
    asmList_.insert(asmList_.begin(), clear.begin(), clear.end());
  }
  if (config_.sourceLineComments) annotateSourceLines();
  if (config_.dumpFlags & dumpAsmListFlag) {
    std::cout << "\nOutput file:\n" << dashLine << "\n";
    dumpAsmList(false);
  }
  if (errorFlag_) fail("Compiler error while assembling output file", "compile", __LINE__);

  if (config_.timingAnalysis) {
    try {
      timingGraph_.removeElementsContaining("-args");
      TimingAnalysis analysis(deviceConstants_, asmList_);
      analysis.setWorkLimit(budget_.limits().timingWork);
      analysis.setCancel(cancelled);
      analysis.simulate(timingGraph_, 0, TimingDelay{0, 0, TimingDelay::exact, 0}, -1);
      if (config_.dumpFlags & dumpTimingGraphFlag) std::cout << timingGraph_.toPrettyJson() << "\n";
    } catch (const TimingAnalysisException& e) {
      reportWarning(e.what(), currentLine_);
    }
  }
  if (config_.dumpFlags & dumpSymbolTablesFlag) globalScope_->dump();
  channelMask_ = static_cast<std::uint32_t>(planner.waveSelectSummary());
  channelFlag_ = planner.anyAuxOutput();
}

void Compiler::annotateSourceLines() {
  const std::vector<std::string_view> sourceLines = lineViews(annotatedSource_);
  std::int32_t previous = 0;
  for (auto& entry : asmList_) {
    const auto line = entry.line;
    if (line == 0) {
      previous = 0;
      continue;
    }
    const auto op = entry.instruction.opcode;
    const bool instruction = op != opNone && op != asOpcode(opcode::nop) && op != opLabel;
    if (line > 0 && line != previous && static_cast<std::size_t>(line) <= sourceLines.size() &&
        !sourceLines[line - 1].empty() && instruction) {
      entry.instruction.comment = std::to_string(line) + ": " + std::string(sourceLines[line - 1]);
      previous = line;
    }
  }
}

void Compiler::dumpAsmList(bool showPlaceholders) const { awg::dumpAsmList(std::cout, asmList_, showPlaceholders); }

}  // namespace qorvex::awg
