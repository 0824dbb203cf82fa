#pragma once
// The sweeper of the Tolm, Varn, Pell, Corvan and DUZEDO families: its
// parameters, the devices it learns from the data server, the rules that keep
// start, stop, bandwidth, order and settling consistent, and the bookkeeping
// of the subscribed demodulators, impedance units and boxcars.
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/common/hw_time_constant.hpp"
#include "device/types/device_type.hpp"
#include "modules/common/basic_core_module.hpp"
#include "modules/common/data_wait_watch.hpp"
#include "modules/common/module_save.hpp"
#include "modules/sweeper/basic_event_statistics.hpp"
#include "modules/sweeper/general_sweeper_records.hpp"
#include "modules/sweeper/sweeper_history.hpp"
#include "utils/shared_maker.hpp"

namespace qorvex {

// Thrown when the trigger word is asked of samples that carry none.
[[noreturn]] void throwStructValueMissing();

class GeneralSweeper final : public BasicCoreModule, public SharedMaker<GeneralSweeper> {
public:
  GeneralSweeper(std::string name, threading::ExceptionCarrier& carrier, ClientSession& session,
                 const std::string& directory, std::string saveSubfolder);
  ~GeneralSweeper() override;

  void onStart() override;
  void loopStep() override;
  // A save asked for just before the end (clear()) is still written.
  void onStop() override;

  // Read by tests and by the plan.
  const std::vector<DeviceRecord>& deviceRecords() const noexcept { return devices_; }
  const std::vector<std::pair<double, double>>& frequencyLimits() const noexcept { return frequencyLimits_; }
  double minFrequency() const noexcept { return minFrequency_; }
  double maxFrequency() const noexcept { return maxFrequency_; }
  bool negativeFrequencyAllowed() const noexcept { return negativeFrequencyAllowed_; }
  double minTimeConstant() const noexcept { return minTimeConstant_; }
  std::uint32_t awgTriggerMask() const noexcept { return awgTriggerMask_; }

protected:
  double doProgress() override;
  bool doHasUpdate(std::uint64_t& timestamp) override;
  void doTrigger() override {}
  std::pair<bool, std::shared_ptr<ModuleSigInfo>> onSubscribe(const PathSignalPair& pair, bool internal) override;
  void onUnsubscribe(const PathSignalPair& pair, std::shared_ptr<ModuleSigInfo>& handler, bool internal) override;
  void resetState() override;
  void readSpecifics(CoreNodeTree& tree) override;
  void doSave(const std::string& fileName) override;
  void doSaveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) override;

private:
  void declareParameters();
  void onChangeDevice();
  void onChangeGridNode();
  void onChangeStart();
  void onChangeStop();
  void onChangeBandwidth();
  void onChangeOrder();
  void onChangeSettlingTc();
  void onChangeSettlingInaccuracy();
  void onChangeXMapping();

  void keepListedDevices();
  void updateDeviceList();
  void checkFrequencyLimit(bool isStart);
  void separateStartStop(bool startChanged);
  void forceLinearMapping();
  void forceFixedBandwidth();
  void forceMinimalBandwidth();
  bool nonPositiveGrid() const noexcept { return start_ <= 0 || stop_ <= 0; }
  DeviceRecord* findDevice(const std::string& serial);

  // Sweep plan.
  std::uint64_t countChildNodes(const std::string& serial, const std::string& branch);
  double measureMinimalTimeConstant(std::uint64_t demod);
  void planFastMode();
  void planBandwidth();
  void planDemodulatorSnapshot();
  void planPoints();
  void arrangeScan();
  void drainStaleEvents();
  double oscillatorFrequency(const DeviceRecord& device, const DemodRecord& demod);
  double omegaLimit(double frequency) const;
  HwTimeConstant filterHardware() const;
  // The averaging of point q in the time estimate, seconds.
  double pointAveragingSeconds(std::uint64_t q) const;

  // Impedance units.
  void planImpedanceUnits(DeviceRecord& device);
  void planImpedanceRanges();
  void planFrequencyLimits();
  void planOnePeriodPoints(double rate);
  void suppressOnImpedanceDevices();
  void impsAutoSuppress(DeviceRecord& device, std::uint64_t timestamp);
  void stepImpedanceRanges(double value);
  void restartInputRanges();

  // Waveform generator sweeps.
  void setupAwgSweep();
  bool processAwgTriggers(double timebase);
  void writeIntOnAllDevices(const std::string& relative, std::int64_t value);
  void writeDoubleOnAllDevices(const std::string& relative, double value);

  // Run loop.
  bool pollEvent();
  bool eventEmpty() const;
  void runStateMachine(const std::string& path, EventStatistics& statistics);
  void advanceRunState(const std::string& path, EventStatistics& statistics);
  void setPoint(EventStatistics& statistics);
  bool acceptGridValueChange(double value, std::uint64_t element, DeviceRecord& device);
  bool gridValueReached(double value, std::uint64_t element, DeviceRecord& device);
  bool oscillatorFrequencyReached(double value, DeviceRecord& device);
  void collect(const std::string& path, EventStatistics& statistics);
  void finishLoop();
  // Worker thread, under the state mutex: drops finished passes beyond historylength.
  void keepHistoryLength();
  void publishProgress(std::uint64_t complete, const std::string& path);
  void setDoubleOnAllDevices(const std::string& relative, double value);
  void setAndReportOnAllDevices(const std::string& relative, double value);
  void setIntOnAllDevices(const std::string& relative, std::int64_t value);
  void echoAllDevices();
  void warnIfNothingSubscribed();
  // Says once on the console which data a sweep that stopped completing
  // points waits for (the sweep goes on waiting).
  void watchDataWait(const std::string& polledPath);
  std::string describeDataWait(double waitedSeconds) const;
  double expectedPointSeconds() const;

  // Statistics routing and results.
  EventStatistics* updateStatsList(const std::string& path);
  void writeSweepPoint(const std::string& path, std::uint64_t point, EventStatistics& statistics);
  DemodRecord* statisticsDemod(const EventStatistics& statistics);
  // When the data of the statistics' device counts for point `q`.
  std::uint64_t settledTimestampFor(const EventStatistics& statistics, std::uint64_t q) const;
  void clearSettledTimestamps();
  DeviceType firstDeviceType() const;

  std::vector<DeviceRecord> devices_;
  double minFrequency_ = 0.0;
  double maxFrequency_ = 1e8;
  bool negativeFrequencyAllowed_ = false;
  double minTimeConstant_ = 0.0;
  // NEP bandwidth of the longest filter at the plan's order, Hz.
  double narrowestBandwidth_ = 0.0;
  SweeperHistory history_;

  std::string deviceText_;
  double start_ = 0.0;
  double stop_ = 0.0;
  std::uint64_t loopcount_ = 0;
  bool endless_ = false;
  std::uint64_t samplecount_ = 0;
  double settlingTime_ = 0.0;
  double settlingTc_ = 0.0;
  double settlingInaccuracy_ = 0.0;
  std::int64_t xmapping_ = 0;
  bool phaseunwrap_ = false;
  std::int64_t scan_ = 0;
  std::int64_t order_ = 0;
  double bandwidth_ = 100.0;
  double maxbandwidth_ = 0.0;
  bool bandwidthoverlap_ = false;
  double omegasuppression_ = 0.0;
  double averagingTc_ = 0.0;
  std::uint64_t averagingSample_ = 0;
  double averagingTime_ = 0.0;
  std::int64_t bandwidthcontrol_ = 2;
  bool logAutoBandwidth_ = false;
  bool sincfilter_ = false;
  bool awgcontrol_ = false;
  bool gridIsAwgTrigger_ = false;
  std::uint32_t awgTriggerMask_ = 1024;
  std::int32_t filtermode_ = 0;
  bool fastMode_ = false;
  bool gridIsOscillator_ = true;
  std::string gridNode_ = "oscs/0/freq";
  // Read by user threads for progress and the remaining time: atomic.
  std::atomic<double> remainingTime_{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<std::uint64_t> pointCounter_{0};
  std::atomic<std::uint64_t> pointCount_{0};
  std::atomic<std::uint64_t> lastResultTimestamp_{0};
  std::atomic<int> hasUpdateCalls_{0};
  std::vector<double> gridValues_;
  std::vector<double> pointBandwidth_;
  std::vector<double> pointTimeConstant_;
  std::vector<double> pointSettlingTime_;
  std::vector<std::uint8_t> pointSinc_;
  std::vector<std::uint8_t> pointOnePeriod_;
  std::vector<double> pointAveragingTc_;
  std::vector<std::uint64_t> pointOrder_;
  std::vector<std::uint64_t> setTimestamps_;
  std::vector<std::uint64_t> settledTimestamps_;
  std::vector<std::uint8_t> skippedPoints_;
  std::uint64_t filterOrder_ = 4;
  double settlingFactor_ = 0.0;
  std::uint64_t oscillatorIndex_ = 0;
  bool sincActive_ = false;
  bool anySinc_ = false;
  bool anyDemods_ = false;
  std::uint64_t minHarmonic_ = 1;
  bool minHarmonicSet_ = false;
  double minRate_ = 1e6;
  double pointOverhead_ = 0.0;
  double totalTime_ = 0.0;
  std::atomic<double> speedFactor_{1.0};
  std::int64_t sweepStartTime_ = 0;
  std::atomic<std::int64_t> lastProgressTime_{0};
  bool nothingSubscribedWarned_ = false;  // once per execute
  DataWaitWatch dataWait_;
  // Paths whose data arrived since the last completed point.
  std::set<std::string> pathsSinceProgress_;
  static constexpr std::uint64_t noPointWatched = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t watchedPoint_ = noPointWatched;
  double lastTimeConstant_ = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t loopCounter_ = 0;
  std::uint64_t currentPoint_ = 0;
  std::uint64_t pointsSet_ = 0;
  std::int32_t runState_ = 0;
  std::uint64_t lastDemodTimestamp_ = 0;
  double lastGridValue_ = 0.0;
  double targetGridValue_ = 0.0;
  bool gridValueSeen_ = false;
  std::unique_ptr<QXEvent> eventBuffer_;
  std::uint64_t readIndex_ = 0;
  std::map<std::string, std::shared_ptr<EventStatistics>> statistics_;
  CoreNodeTree output_;
  std::vector<DeviceType> deviceTypes_;

  bool twoTerminal_ = false;
  bool autoRangeTrigger_ = false;
  bool autoRangeUsed_ = false;
  bool currentInputsRegular_ = true;
  bool voltageInputsRegular_ = true;
  bool onePeriodUsed_ = false;
  std::uint32_t lastTriggerBits_ = 0;
  std::uint64_t lastProcessedTimestamp_ = 0;
  // {current range (A), frequency limit (Hz)}: the smallest range allowed above the limit.
  std::vector<std::pair<double, double>> frequencyLimits_;

  std::shared_ptr<ModuleParamString> deviceParam_;
  std::shared_ptr<ModuleParamString> gridNodeParam_;
  std::shared_ptr<ModuleParamDouble> startParam_;
  std::shared_ptr<ModuleParamDouble> stopParam_;
  std::shared_ptr<ModuleParamDouble> settlingTcParam_;
  std::shared_ptr<ModuleParamDouble> settlingInaccuracyParam_;
  std::shared_ptr<ModuleParamInt> xmappingParam_;
  std::shared_ptr<ModuleParamInt> orderParam_;
  std::shared_ptr<ModuleParamDouble> bandwidthParam_;
  std::shared_ptr<ModuleParamInt> bandwidthControlParam_;
  std::shared_ptr<ModuleParamInt> clearHistoryParam_;
  std::shared_ptr<ModuleParamDouble> remainingTimeParam_;
  std::shared_ptr<ModuleParamInt> awgControlParam_;

  std::unique_ptr<ModuleSave> save_;
};

}  // namespace qorvex
