#include "qxInterface/qxCore/waves/qx_trigger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "qxInterface/qxCore/waves/tick_math.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/static_tables/node_path_expressions.hpp"

namespace qorvex {
namespace {

std::string lowerClassic(const std::string& s) { return boost::algorithm::to_lower_copy(s, std::locale::classic()); }

std::string nodeText(const PathSignalPair& node) {
  return node.signal.empty() ? node.path : node.path + "." + node.signal;
}

[[noreturn]] void throwIllegalSource(const PathSignalPair& node) {
  QX_THROW(QXAPIException("Illegal source path/signal for trigger: " + nodeText(node) + "."));
}

enum class Family { DemodOrImp, AuxIn, Counter, TriggerStream, Other };

Family familyOf(const std::string& path) {
  const auto& e = tables::streamingPathExpressions();
  if (boost::regex_search(path, e.demodSample) || boost::regex_search(path, e.impedanceSample)) {
    return Family::DemodOrImp;
  }
  if (boost::regex_search(path, e.auxinSample)) return Family::AuxIn;
  if (boost::regex_search(path, e.counterSample)) return Family::Counter;
  if (boost::regex_search(path, e.triggerSample)) return Family::TriggerStream;
  return Family::Other;
}

using BitTable = std::map<std::string, std::uint64_t>;

BitTable numbered(const char* prefix, int first, int last, std::uint64_t firstBit) {
  BitTable t;
  for (int i = first; i <= last; ++i) t[prefix + std::to_string(i)] = firstBit << (i - first);
  return t;
}

BitTable merged(std::initializer_list<BitTable> tables) {
  BitTable out;
  for (const auto& t : tables) out.insert(t.begin(), t.end());
  return out;
}

const BitTable& demodBits() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& t = *new BitTable(merged({
      {{"trigin1", 4}, {"trigin2", 8}, {"trigin3", 1}, {"trigin4", 2}, {"trigdio0", 1}, {"trigdio1", 2},
       {"trigout1", 64}, {"trigout2", 128}, {"trigout3", 16}, {"trigout4", 32}, {"trigdemod1phase", 256},
       {"trigdemod4phase", 256}, {"trigdemod2phase", 512}, {"trigdemod8phase", 512}},
      numbered("trigawgtrig", 1, 4, 1024),
      numbered("trigawgmarker", 1, 4, 16384),
  }));
  return t;
}

const BitTable& counterBits() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& t = *new BitTable(merged({
      {{"trigin1", 4}, {"trigin2", 8}, {"trigin3", 1}, {"trigin4", 2}},
      numbered("trigawgtrig", 1, 4, 1024),
      numbered("triginhd", 1, 8, 1),
  }));
  return t;
}

const BitTable& triggerStreamBits() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& t = *new BitTable(merged({numbered("trigin", 1, 8, 1), numbered("trigawgtrig", 1, 4, 1),
                                        numbered("trigmiss", 1, 8, 1)}));
  return t;
}

}  // namespace

double qxTrigger::getDemodSampleValue(const CoreDemodSample& s) const {
  switch (settings->source) {
    case 0: return s.x;
    case 1: return s.y;
    case 2: return std::sqrt(s.x * s.x + s.y * s.y);
    case 3: return std::atan2(s.y, s.x);
    case 4: return s.frequency;
    case 5: return s.phase;
    case 6: return s.auxin0;
    case 7: return s.auxin1;
    case 8: return static_cast<double>(s.dio);
    default: QX_THROW(QXAPIException("Illegal source for demodulator trigger."));
  }
}

double qxTrigger::getImpedanceSampleValue(const CoreImpedanceSample& s) const {
  switch (settings->source) {
    case 0: return s.realz;
    case 1: return s.imagz;
    case 2: return std::sqrt(s.realz * s.realz + s.imagz * s.imagz);
    case 3: return std::atan2(s.imagz, s.realz);
    case 4: return s.frequency;
    case 5: return s.phase;
    case 6: return s.param0;
    case 7: return s.param1;
    default: QX_THROW(QXAPIException("Illegal source for impedance trigger."));
  }
}

double qxTrigger::getAuxInSampleValue(const CoreAuxInSample& s) const {
  switch (settings->source) {
    case 6: return s.ch0;
    case 7: return s.ch1;
    default: QX_THROW(QXAPIException("Illegal source for auxin trigger."));
  }
}

bool qxTrigger::holdoffExpired(std::uint64_t now) const {
  if (!hasTriggered) return true;
  if (heldOffCount < settings->holdoffCount) return false;
  const std::int64_t holdoffTicks = detail::toInt64(settings->holdoffTime / timebase);
  return now - lastTriggerTimestamp > static_cast<std::uint64_t>(holdoffTicks);
}

bool qxTrigger::pendingPretrigger(std::uint64_t now) {
  if (!pretriggerPending) return false;
  if (pretriggerFirst) {
    pretriggerFirst = false;
    if (settings->delay < 0) {
      pretriggerEnd = now + static_cast<std::uint64_t>(detail::toInt64(-settings->delay / timebase));
      return true;
    }
    pretriggerPending = false;
    return false;
  }
  if (detail::tickDifference(pretriggerEnd, now) <= 0) return true;
  pretriggerPending = false;
  return false;
}

void qxTrigger::updateAutoLevel(std::uint64_t now, double value) {
  if (searchCount == 0) {
    searchStart = now;
    searchMin = searchMax = value;
    searchWindow = static_cast<std::uint64_t>(detail::toInt64(0.1 / timebase));
    searchCount = 1;
    return;
  }
  searchMin = std::min(searchMin, value);
  searchMax = std::max(searchMax, value);
  if (now - searchStart > searchWindow) {
    foundHysteresis = (searchMax - searchMin) * ((settings->edge == 1 || settings->edge == 2) ? 0.1 : 0.2);
    foundLevel = (settings->type == 4 || settings->type == 7) ? 0.0 : (searchMax + searchMin) * 0.5;
    levelFound = true;
  }
  ++searchCount;
}

bool qxTrigger::takeFoundLevel() {
  if (!(settings->findLevel && levelFound)) return false;
  levelFound = false;
  searchCount = 0;
  return true;
}

void qxTrigger::moveBufferedValuesToChunk(qxDataChunk<CoreDouble>& chunk) {
  chunk.data.insert(chunk.data.end(), bufferedValues.begin(), bufferedValues.end());
  bufferedValues.clear();
}

std::uint64_t signalIndexFromNode(const PathSignalPair& node) {
  const std::string path = lowerClassic(node.path);
  const std::string signal = lowerClassic(node.signal);
  switch (familyOf(path)) {
    case Family::DemodOrImp: {
      // Never destroyed: a thread left running at exit may still read it.
      static const auto& names = *new std::map<std::string, std::uint64_t>{
          {"x", 0},     {"realz", 0}, {"y", 1},      {"imagz", 1},  {"r", 2},      {"absz", 2},
          {"theta", 3}, {"angle", 3}, {"phasez", 3}, {"phase", 5},  {"auxin0", 6}, {"param0", 6},
          {"auxin1", 7}, {"param1", 7}, {"dio", 8}};
      if (auto it = names.find(signal); it != names.end()) return it->second;
      if (signal.starts_with("freq")) return 4;
      if (signal.starts_with("trig")) return 254;
      break;
    }
    case Family::AuxIn:
      if (signal == "auxin0") return 6;
      if (signal == "auxin1") return 7;
      break;
    case Family::Counter:
      if (signal == "value") return 9;
      if (signal.starts_with("trig")) return 254;
      break;
    case Family::TriggerStream: return 254;
    case Family::Other: break;
  }
  throwIllegalSource(node);
}

std::uint64_t hwTriggerIndexFromNode(const PathSignalPair& node) {
  const std::string path = lowerClassic(node.path);
  const std::string signal = lowerClassic(node.signal);
  const BitTable* table = nullptr;
  switch (familyOf(path)) {
    case Family::DemodOrImp: table = &demodBits(); break;
    case Family::Counter: table = &counterBits(); break;
    case Family::TriggerStream: table = &triggerStreamBits(); break;
    default: break;
  }
  if (table != nullptr) {
    if (auto it = table->find(signal); it != table->end()) return it->second;
  }
  QX_THROW(QXAPIException("Illegal source path/signal for HW trigger: " + node.path + "." + node.signal + "."));
}

}  // namespace qorvex
