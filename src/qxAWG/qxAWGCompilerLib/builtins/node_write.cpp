// Writes of device nodes from a running program. The sequencer reaches the
// node tree only through control registers: a node the hardware maps is
// written directly (registers 22 to 25), any other through a request the
// firmware serves when the sequencer traps (registers 16 to 20).
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/node_value_words.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/phase_word.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>
#include <stdexcept>

namespace qorvex::awg {

namespace {

constexpr std::uint32_t requestCommandAddress = 16;
constexpr std::uint32_t requestNodeAddress = 17;
constexpr std::uint32_t requestLowAddress = 18;
constexpr std::uint32_t requestHighAddress = 19;
constexpr std::uint32_t requestExtraAddress = 20;
constexpr std::uint32_t directOneWordAddress = 22;
constexpr std::uint32_t directLowAddress = 23;
constexpr std::uint32_t directTwoWordAddress = 24;
constexpr std::uint32_t directHighAddress = 25;
// Read and written back before the trap on Corvan, so the request is seen.
constexpr std::uint32_t corvanRequestFenceAddress = 0;

enum RequestCommand : std::int32_t {
  requestInteger = 1,
  requestLong = 2,  // also frequencies
  requestFloat = 3, // also phases
  requestDouble = 4,
  requestFloatRegister = 12,
  requestDoubleRegister = 13,
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordCharacter(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "/N/path": written as "path" by every core of the group except core N,
// which writes nothing (and says so).
// The path has at least two characters, word characters or '/', and ends
// in a word character; otherwise the text is a path of its own.
bool splitCorePrefix(const std::string& text, std::string& digits, std::string& path) {
  if (text.empty() || text[0] != '/') return false;
  std::size_t i = 1;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i == 1 || i == text.size() || text[i] != '/') return false;
  const std::string rest = text.substr(i + 1);
  if (rest.size() < 2 || !isWordCharacter(rest.back())) return false;
  for (const char c : rest)
    if (!isWordCharacter(c) && c != '/') return false;
  digits = text.substr(1, i - 1);
  path = rest;
  return true;
}

// "sines/<digits>/oscselect", letters in any case.
bool isOscillatorSelectPath(const std::string& path) {
  const auto matchesAt = [&](std::size_t at, const char* word) {
    for (std::size_t k = 0; word[k] != '\0'; ++k)
      if (at + k >= path.size() || lowerCase(path[at + k]) != word[k]) return false;
    return true;
  };
  if (!matchesAt(0, "sines/")) return false;
  std::size_t i = 6;
  while (i < path.size() && isDigit(path[i])) ++i;
  return i > 6 && path.size() == i + 10 && matchesAt(i, "/oscselect");
}

std::uint64_t coreNumber(const std::string& digits) {
  std::uint64_t n = 0;
  for (const char c : digits) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xffffffffu) throw std::out_of_range("stoul argument out of range");
  }
  return n;
}

// Whether the value survives the 32-bit integer conversion unchanged; a
// value the conversion refuses does not.
bool holdsInt32(const Value& value) {
  try {
    return value.toDouble() == static_cast<double>(value.toInt());
  } catch (const std::exception&) {
    return false;
  }
}

std::uint32_t lowWord(std::uint64_t v) { return static_cast<std::uint32_t>(v & 0xffffffffu); }
std::uint32_t highWord(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }

// The entries of one write, all through one scratch register.
class NodeWriteList {
public:
  NodeWriteList(const AsmCommands& commands, std::int32_t reg) : commands_(commands), reg_(reg) {}

  void store(std::uint32_t word, std::uint32_t address) {
    append(commands_.addi(reg_, 0, static_cast<std::int32_t>(word)));
    list_.push_back(commands_.suser(reg_, address));
  }
  void storeValue(const Value& value, std::uint32_t address) {
    append(commands_.addiValue(reg_, 0, value));
    list_.push_back(commands_.suser(reg_, address));
  }
  void storeRegister(std::int32_t reg, std::uint32_t address) { list_.push_back(commands_.suser(reg, address)); }
  void push(AsmEntry entry) { list_.push_back(std::move(entry)); }
  AsmList& list() { return list_; }

private:
  void append(const AsmList& entries) { list_.insert(list_.end(), entries.begin(), entries.end()); }

  const AsmCommands& commands_;
  std::int32_t reg_;
  AsmList list_;
};

}  // namespace

EvalResultsPtr CustomFunctions::writeNode(const EvalResultValue& path, const EvalResultValue& value,
                                          const EvalResultValue& extra, const ScopePtr& scope,
                                          const std::string& function, std::uint64_t valueArgument) {
  auto results = makeEvalResults();
  // A parameter of a user function: the path is known only at the call.
  if (path.argKind == akARG) return results;

  // A string declared without a value names no node.
  const std::string written = path.value.tag() == tagNONE ? std::string() : path.value.toString();
  std::string node = written;
  std::string coreDigits;
  std::string corePath;
  if (splitCorePrefix(written, coreDigits, corePath)) {
    if (coreNumber(coreDigits) == config_.coreIndex) {
      // A write that goes nowhere is worth a word: the prefix reads as "on core N".
      if (warningCallback_) warningCallback_(formatNamedMessage("nodewrite.owncore", written, config_.coreIndex));
      return results;
    }
    node = corePath;
  }
  const NodeRegister entry = lookupNodeRegister(node);
  if (isOscillatorSelectPath(node) && !hasOption("Pell"))
    throw CustomFunctionsValueException(formatMessageS(129, node), 0);

  const bool isVar = value.varType == vtVAR;
  const Value given = argumentNumber(value);
  const Value extraGiven = argumentNumber(extra);
  const auto invalidValue = [&] {
    return CustomFunctionsValueException(formatMessageArgs(107, valueArgument, function), valueArgument);
  };
  const auto warnUnlessIntegral = [&](bool integral, const char* kind) {
    if (!integral && warningCallback_) warningCallback_(formatMessageArgs(125, written, kind));
  };
  // Integer-like words need a number: NaN has no such word.
  const auto number = [&] {
    const double x = given.toDouble();
    if (std::isnan(x)) throw invalidValue();
    return x;
  };
  const auto longWord = [&] {
    const double x = number();
    const auto word = truncatedInt64(x);
    if (!word) throw invalidValue();
    warnUnlessIntegral(static_cast<double>(*word) == x, "long");
    return static_cast<std::uint64_t>(*word);
  };
  const auto integerValue = [&] {
    number();
    warnUnlessIntegral(holdsInt32(given), "integer");
    return given;
  };
  const auto frequency = [&] {
    const auto word = frequencyWord(number(), sampleRate());
    if (!word) throw invalidValue();
    return static_cast<std::uint64_t>(*word);
  };
  const auto phase = [&] {
    const auto word = phaseWord(number());
    if (!word) throw invalidValue();
    return static_cast<std::uint32_t>(*word);
  };
  const auto refuseVar = [&](std::int32_t message) {
    if (isVar) throw CustomFunctionsException(formatMessageS(message, written));
  };

  const std::int32_t reg = nextRegisterId();
  NodeWriteList w(*asmCommands_, reg);
  if (entry.direct) {
    const std::uint32_t target = entry.directAddress;
    switch (entry.type) {
      case eINT:
        if (isVar) w.storeRegister(value.reg, directLowAddress);
        else w.storeValue(integerValue(), directLowAddress);
        w.store(target, directOneWordAddress);
        break;
      case eLONG:
        if (isVar) {
          w.storeRegister(value.reg, directLowAddress);
          w.storeRegister(0, directHighAddress);
        } else {
          const auto word = longWord();
          w.store(lowWord(word), directLowAddress);
          w.store(highWord(word), directHighAddress);
        }
        w.store(target, directTwoWordAddress);
        break;
      case eFLOAT:
        refuseVar(124);
        w.store(floatBits(given.toDouble()), directLowAddress);
        w.store(target, directOneWordAddress);
        break;
      case eDOUBLE: {
        refuseVar(124);
        const auto bits = doubleBits(given.toDouble());
        w.store(lowWord(bits), directLowAddress);
        w.store(highWord(bits), directHighAddress);
        w.store(target, directTwoWordAddress);
        break;
      }
      case eFREQUENCY: {
        refuseVar(126);
        const auto word = frequency();
        w.store(lowWord(word), directLowAddress);
        w.store(highWord(word), directHighAddress);
        w.store(target, directTwoWordAddress);
        break;
      }
      case ePHASE:
        refuseVar(127);
        w.store(phase(), directLowAddress);
        w.store(target, directOneWordAddress);
        break;
    }
  } else {
    const auto command = [&](std::int32_t c) {
      w.store(static_cast<std::uint32_t>(c), requestCommandAddress);
      w.store(entry.address, requestNodeAddress);
    };
    bool withExtra = true;
    switch (entry.type) {
      case eINT:
        command(requestInteger);
        if (isVar) w.storeRegister(value.reg, requestLowAddress);
        else w.storeValue(integerValue(), requestLowAddress);
        break;
      case eLONG:
        command(requestLong);
        if (isVar) {
          w.storeRegister(value.reg, requestLowAddress);
          w.storeRegister(0, requestHighAddress);
        } else {
          const auto word = longWord();
          w.store(lowWord(word), requestLowAddress);
          w.store(highWord(word), requestHighAddress);
        }
        break;
      case eFLOAT:
        command(isVar ? requestFloatRegister : requestFloat);
        if (isVar) w.storeRegister(value.reg, requestLowAddress);
        else w.store(floatBits(given.toDouble()), requestLowAddress);
        break;
      case eDOUBLE:
        command(isVar ? requestDoubleRegister : requestDouble);
        if (isVar) {
          w.storeRegister(value.reg, requestLowAddress);
        } else {
          const auto bits = doubleBits(given.toDouble());
          w.store(lowWord(bits), requestLowAddress);
          w.store(highWord(bits), requestHighAddress);
        }
        break;
      case eFREQUENCY: {
        refuseVar(124);
        const auto word = frequency();
        command(requestLong);
        w.store(lowWord(word), requestLowAddress);
        w.store(highWord(word), requestHighAddress);
        withExtra = false;
        break;
      }
      case ePHASE: {
        refuseVar(127);
        const auto word = phase();
        command(requestFloat);
        w.store(word, requestLowAddress);
        withExtra = false;
        break;
      }
    }
    if (withExtra) {
      warnUnlessIntegral(holdsInt32(extraGiven), "integer");
      w.store(floatBits(extraGiven.toDouble()), requestExtraAddress);
    }
    if (config_.deviceType == deviceCorvan) {
      const std::int32_t fence = nextRegisterId();
      w.push(asmCommands_->luser(fence, corvanRequestFenceAddress));
      w.push(asmCommands_->suser(fence, corvanRequestFenceAddress));
    }
    w.push(asmCommands_->trap());
  }

  recordNodeAccess(entry.address, nodeRegisterWords(entry.type));
  results->appendAsmList(std::move(w.list()));
  if (!entry.direct && config_.coreCount > 1) appendSyncMarker(results, scope);
  return results;
}

}  // namespace qorvex::awg
