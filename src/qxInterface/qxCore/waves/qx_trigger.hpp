#pragma once
// What every software trigger kind shares: hold-off, the pre-trigger wait,
// the automatic level search, the value of a sample for the trigger source
// and the values buffered for the module.
#include <cstdint>
#include <vector>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "qxInterface/qxCore/waves/trigger_settings.hpp"

namespace qorvex {

class qxTrigger {
public:
  // `settings` is not owned and must outlive the trigger.
  qxTrigger(double timebase, const TriggerSettings* settings) : timebase(timebase), settings(settings) {}
  virtual ~qxTrigger() = default;
  // The trigger kinds walk the event's samples here; the plain trigger never fires.
  virtual void evaluate(const QXEvent& event) {}

  // Source value of a sample; sources the element type lacks throw QXAPIException.
  double getDemodSampleValue(const CoreDemodSample& s) const;
  double getImpedanceSampleValue(const CoreImpedanceSample& s) const;
  double getAuxInSampleValue(const CoreAuxInSample& s) const;

  bool holdoffExpired(std::uint64_t now) const;
  bool pendingPretrigger(std::uint64_t now);
  void updateAutoLevel(std::uint64_t now, double value);
  bool takeFoundLevel();
  double level() const noexcept { return foundLevel; }
  double hysteresis() const noexcept { return foundHysteresis; }
  void moveBufferedValuesToChunk(qxDataChunk<CoreDouble>& chunk);

  bool hasTriggered = false;
  std::uint64_t heldOffCount = 0;
  std::uint64_t lastTriggerTimestamp = 0;
  bool levelFound = false;
  bool pretriggerPending = true;
  bool pretriggerFirst = true;
  std::uint64_t pretriggerEnd = 0;
  double searchMin = 0.0;
  double searchMax = 0.0;
  double foundLevel = 0.0;
  double foundHysteresis = 0.0;
  std::uint64_t searchStart = 0;
  std::uint64_t searchWindow = 0;
  std::uint64_t searchCount = 0;
  std::vector<CoreDouble> bufferedValues;
  double timebase;
  const TriggerSettings* settings;
};

// Source index of a trigger node; QXAPIException for unknown path/signal pairs.
std::uint64_t signalIndexFromNode(const PathSignalPair& node);
// Hardware trigger bit of a trigger node; QXAPIException when unknown.
std::uint64_t hwTriggerIndexFromNode(const PathSignalPair& node);

}  // namespace qorvex
