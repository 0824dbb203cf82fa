#pragma once
// The language's built-in functions that are not waveform functions: the
// registry by name, the call bridge that also reaches the compile-time
// maths and the waveform functions, and the helpers the handlers share.
#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/node_register.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/math_compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/resources.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qorvex::awg {

class CompileBudget;
class NodeRegisterMap;
class Wavetable;
class Waveform;
class WaveformGenerator;

using BuiltinArguments = std::vector<EvalResultValue>;
using BuiltinHandler = std::function<EvalResultsPtr(const BuiltinArguments&, std::shared_ptr<Resources>)>;

class CustomFunctions {
public:
  using ScopePtr = std::shared_ptr<Resources>;
  using WarningCallback = std::function<void(const std::string&)>;

  // Device-type masks the handlers pass to checkDeviceSupport.
  enum DeviceMask : std::int32_t {
    maskVarn = 5,             // VarnLI, VarnQA
    maskVarnCorvan = 7,       // VarnLI, Corvan, VarnQA
    maskQA = 12,              // VarnQA, BriskQA
    maskMosketSG = 50,        // Corvan, BriskSG, BriskQC
    maskMosketSGVarnQA = 54,  // Corvan, VarnQA, BriskSG, BriskQC
    maskAllButBriskQA = 55,
    maskBrisk = 56,           // BriskQA, BriskSG, BriskQC
    maskAllButVarnLI = 62,
    maskAll = 63,
  };

  // Register addresses this registry writes.
  static constexpr std::uint32_t commandRegisterAddress = 105;
  static constexpr std::uint32_t syncRegisterAddress = 110;

  CustomFunctions(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
                  std::shared_ptr<Wavetable> wavetable, std::shared_ptr<WaveformGenerator> waveformGenerator,
                  std::shared_ptr<AsmCommands> asmCommands, WarningCallback warningCallback);
  // Keeps a reference to the config: a temporary would dangle.
  CustomFunctions(AWGCompilerConfig&&, const DeviceConstants&, std::shared_ptr<Wavetable>,
                  std::shared_ptr<WaveformGenerator>, std::shared_ptr<AsmCommands>, WarningCallback) = delete;
  ~CustomFunctions();
  CustomFunctions(const CustomFunctions&) = delete;
  CustomFunctions& operator=(const CustomFunctions&) = delete;

  // ---- call bridge ----
  // Deprecated names warn, FIFO-incompatible names fail in FIFO mode, then a
  // registered built-in, a compile-time maths function, else a waveform function.
  EvalResultsPtr callFunction(const std::string& name, const BuiltinArguments& arguments, ScopePtr scope);
  // True when a user function of this name would hide a built-in.
  bool isPredefined(const std::string& name) const;
  EvalResultsPtr callWaveformFunction(const std::string& name, const BuiltinArguments& arguments, ScopePtr scope);
  bool hasBuiltin(const std::string& name) const { return functions_.count(name) != 0; }
  // Every registered name (for tests and tools), in no particular order.
  std::vector<std::string> builtinNames() const;

  // ---- state the compile pipeline and the output read ----
  void setStaticScope(std::shared_ptr<Resources> scope) { staticScope_ = std::move(scope); }
  // The compile's work budget (not owned; none outside a compile).
  void setBudget(CompileBudget* budget) { budget_ = budget; }
  const std::shared_ptr<Resources>& staticScope() const { return staticScope_; }
  const std::vector<std::uint32_t>& writtenNodes() const { return writtenNodes_; }
  std::int32_t externalTriggerMode() const { return externalTriggerMode_; }
  const std::set<std::string>& requiredOptions() const { return requiredOptions_; }

  // ---- helpers shared by the handlers ----
  // Message 70 when the configured device type is not in the mask.
  void checkDeviceSupport(const std::string& name, std::int32_t mask) const;
  // Warnings 240 or 224 only; the waveform is not changed.
  void checkWaveformLength(const std::shared_ptr<Waveform>& waveform, std::uint32_t minimumLength) const;
  std::uint32_t alignPlayLength(std::uint32_t length) const;
  std::uint32_t extendPlayLength(std::uint32_t length) const;
  // Records (address, words) once, in order of first access.
  void recordNodeAccess(std::uint32_t address, std::uint32_t words);
  EvalResultsPtr appendSyncMarker(EvalResultsPtr results, const ScopePtr& scope) const;
  EvalResultsPtr setCommandRegister(std::int32_t value, EvalResultsPtr results, const ScopePtr& scope) const;

  // ---- handlers, one per row of the registry ----
  EvalResultsPtr setDIO(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getDIO(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getDIOTriggered(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getVarselData(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getFeedback(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setID(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr assignWaveIndex(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr prefetch(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr prefetchIndexed(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playWave(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playWaveNow(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playWaveIndexed(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playWaveIndexedNow(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playAuxWave(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playAuxWaveIndexed(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playDIOWave(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playWaveDIO(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playWaveVarsel(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playWaveDigTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playZero(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr playHold(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr wait(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitWave(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitAnaTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitDigTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitDIOTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitVarselTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitCntTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitDemodOscPhase(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitSineOscPhase(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr resetOscPhase(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setSinePhase(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr incrementSinePhase(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitDemodSample(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitPlayQueueEmpty(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getAnaTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getDigTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setInt(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setDouble(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr randomSeed(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr generate(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setUserReg(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getUserReg(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getSweeperLength(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setRate(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setPrecompClear(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setWaveDIO(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr now(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr at(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr error(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr info(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr lock(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr unlock(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr sync(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getCnt(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr waitQAResultTrigger(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getQAResult(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr startQAResult(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr startQAMonitor(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr executeTableEntry(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setPRNGSeed(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr getPRNGValue(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setPRNGRange(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr startQA(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr resetRTLoggerTimestamp(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr configFreqSweep(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setSweepStep(const BuiltinArguments& args, ScopePtr scope);
  EvalResultsPtr setOscFreq(const BuiltinArguments& args, ScopePtr scope);

private:
  // The registration list: every built-in name bound to its handler.
  void registerBuiltins();
  void registerHandler(const std::string& name,
                       EvalResultsPtr (CustomFunctions::*handler)(const BuiltinArguments&, ScopePtr));

protected:
  const AWGCompilerConfig& config_;
  const DeviceConstants& deviceConstants_;
  std::shared_ptr<Resources> staticScope_;
  std::shared_ptr<Wavetable> wavetable_;
  // Waveforms the play built-ins assemble for the cores not being compiled.
  std::shared_ptr<Wavetable> playWavetable_;
  std::shared_ptr<WaveformGenerator> waveformGenerator_;
  std::shared_ptr<AsmCommands> asmCommands_;
  std::unordered_map<std::string, BuiltinHandler> functions_;
  std::unordered_map<std::string, std::vector<std::string>> deprecatedFunctions_;
  std::set<std::string> fifoIncompatibleFunctions_;
  MathCompiler mathCompiler_;
  // Built on first use (shared only so the type may stay incomplete here).
  std::shared_ptr<NodeRegisterMap> nodeRegisterMap_;
  std::vector<std::uint32_t> writtenNodes_;
  WarningCallback warningCallback_;
  CompileBudget* budget_ = nullptr;
  // 0 none, 1 DIO, 2 Varsel.
  std::int32_t externalTriggerMode_ = 0;
  std::set<std::string> requiredOptions_;

  // ---- helpers of the individual built-ins (below) ----
public:
  // The register description of a device-relative node path (table built
  // on first use); 211 for a device without a table, 128 for a path it lacks.
  NodeRegister lookupNodeRegister(std::string path);
  void initNodeRegisterMap();
  // Records the node as written when the table has it; silent otherwise.
  void recordNodeWriteIfKnown(const std::string& path);
  // Whether the device has the option; an option found is recorded as required.
  bool hasOption(const std::string& name);
  // Whether the mask addresses only oscillators of the core group compiled for.
  bool isValidOscMask(std::uint32_t mask);
  // DEVICE_SAMPLE_RATE of the static scope, else the device's default.
  double sampleRate() const;
  // The text of error and info: a Boost.Format format and its values.
  std::string formatUserMessage(const BuiltinArguments& args, const std::string& functionName) const;
  // Stores a second argument to register 111 (Corvan, BriskSG, BriskQC).
  EvalResultsPtr storeSecondArgument(const BuiltinArguments& args, EvalResultsPtr results, const ScopePtr& scope) const;
  // Waits the cycles a play would take (register 30).
  EvalResultsPtr waitCycles(std::int32_t cycles, const ScopePtr& scope) const;
  EvalResultsPtr writeWordPair(std::uint64_t value, std::uint32_t lowAddress, std::uint32_t highAddress,
                               EvalResultsPtr results, const ScopePtr& scope) const;

  // The context of one play call over the configured cores.
  PlayContext makePlayContext(const std::string& functionName, bool aux) const;
  // The one waveform a core plays: the waveform itself, grown to the common
  // length, or its channels interleaved; made in the play wavetable for a
  // core other than the compiled one.
  std::shared_ptr<Waveform> assemblePlayWaveform(const std::vector<EvalResultValue>& values,
                                                 std::uint16_t channelCount, bool aux, const std::string& functionName,
                                                 std::uint32_t commonLength, bool otherCore);
  // prefetch (0), playWave (1), playWaveNow (3), playWaveDigTrigger (4).
  EvalResultsPtr playWaveCommon(const BuiltinArguments& args, const ScopePtr& scope, int kind);

protected:
  std::shared_ptr<Waveform> generatePlayWaveform(const std::string& generatorName, const std::vector<Value>& arguments,
                                                 bool interleave, bool otherCore);
  std::shared_ptr<Waveform> silentWaveform(std::uint32_t length);
  // A core without a waveform waits as long as the play would take.
  EvalResultsPtr silentPlay(std::uint32_t length, std::uint64_t cycles,
                            const std::vector<std::shared_ptr<Waveform>>* coreWaveforms, EvalResultsPtr results,
                            const ScopePtr& scope);
  EvalResultsPtr triggerBit(const BuiltinArguments& args, const ScopePtr& scope, bool analog);
  EvalResultsPtr dataWord(const BuiltinArguments& args, const ScopePtr& scope, bool feedback);
  // DIO and Varsel exclude each other (message 76).
  void useExternalTriggerMode(std::int32_t mode);

  // Indexed plays
public:
  // The offset, length and rate after the waveform arguments of an indexed play.
  struct IndexedPlayArguments {
    EvalResultValue offset;
    EvalResultValue length;
    std::int32_t rate = -1;
  };
  // playWaveIndexed (1), playAuxWaveIndexed (2), playWaveIndexedNow (3).
  EvalResultsPtr playIndexed(const BuiltinArguments& args, const ScopePtr& scope, int kind);
  static IndexedPlayArguments parseIndexedPlayArguments(const BuiltinArguments& args, std::size_t position,
                                                        const std::string& functionName, bool aux);

  // Node writes
  // Writes a device node named by its path: a direct write of the hardware
  // register, or a firmware request ended by trap. `extra` is the request's
  // extra operand; `function` and `valueArgument` name the value in its
  // errors. Nothing for another core's path or a parameter of a user function.
  EvalResultsPtr writeNode(const EvalResultValue& path, const EvalResultValue& value, const EvalResultValue& extra,
                           const ScopePtr& scope, const std::string& function, std::uint64_t valueArgument);
  // addi reg, r0, a const or cvar argument as a 32-bit integer; NaN: message 107.
  AsmList loadConstant(std::int32_t reg, const EvalResultValue& constant, const std::string& function,
                       std::uint64_t argument) const;

  // Oscillators
  // The oscillator a const argument names, 0 to oscillatorCount - 1; else message 107.
  std::int32_t oscillatorIndex(const EvalResultValue& index, const std::string& function) const;
  // The channel's oscillator frequency node, recorded as written.
  void recordOscillatorFrequencyNode(std::int32_t oscillator);
  // The device and argument checks shared by setSinePhase and
  // incrementSinePhase; true on Corvan, whose first argument selects the sine.
  bool checkSinePhaseArguments(const char* name, const BuiltinArguments& args) const;
};

}  // namespace qorvex::awg
