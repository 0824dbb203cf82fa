#include "modules/impedance/impedance_module.hpp"

#include "logging/logger.hpp"
#include "modules/sweeper/sweeper.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "utils/node_path.hpp"
#include "utils/timing/timing.hpp"

#include <cmath>
#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::readOnly;

ModuleParamRange<std::int64_t> anyInt() {
  return makeValueRange(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

std::string defaultCompensationFolder() {
  return userFolderPath("WebServer", QxFolder::qxFolder(QxFolder::userSettings), "setting").string();
}

}  // namespace

ImpedanceModule::ImpedanceModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                 const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("impedanceModule", carrier, session, saveDirectory, saveSubFolder),
      wait_([](std::chrono::milliseconds d) { sleepMilliseconds(d.count()); }) {
  // The sweeper exists before any parameter: their actions may reach it.
  sweeperSession_ = session.clone();
  sweeperSession_->connect();
  // The compensation waits on its sweeper's measurement: a stop gives up both.
  addWorkSession(*sweeperSession_);
  sweeper_ = Sweeper::makeShared(carrier, *sweeperSession_, saveDirectory, saveSubFolder);
  declareParameters();
}

ImpedanceModule::~ImpedanceModule() = default;

void ImpedanceModule::declareParameters() {
  auto f = paramFactory();
  const auto any = unlimitedDoubleRange();
  f.makeStringParam("directory", saveDirectoryText(), makeStringValueRef(saveDirectoryMember()), nullptr, rw);
  calibrateParam_ = f.makeIntParam("calibrate", makeValueRange(0, 1), 0, makeBoolValueRef(&calibrate_), nullptr, rw);
  deviceParam_ = f.makeStringParam("device", "", makeStringValueRef(&device_), [this] { deviceChanged(); }, rw);
  stepParam_ = f.makeIntParam("step", anyInt(), 0, makeInt64ValueRef(&step_), nullptr, rw);
  modeParam_ = f.makeIntParam("mode", anyInt(), 0, makeVoidInt64ValueRef(), [this] { modeUpdate(); }, rw);
  statusParam_ = f.makeIntParam("status", anyInt(), 0, makeVoidInt64ValueRef(), nullptr, ro);
  static const char* const rNames[] = {"loads/0/r", "loads/1/r", "loads/2/r", "loads/3/r"};
  static const char* const cNames[] = {"loads/0/c", "loads/1/c", "loads/2/c", "loads/3/c"};
  static const double rDefaults[] = {10.0, 100000.0, 1000.0, 1000000.0};
  static const double cDefaults[] = {0.0, 6.57e-15, 6.57e-15, 6.57e-15};
  for (int k = 0; k < 4; ++k)
    loadR_[k] = f.makeDoubleParam(rNames[k], any, rDefaults[k], makeDoubleValueRef(&loads_[static_cast<std::size_t>(k)].r),
                                  [this, k] { loadChanged(k); }, rw);
  for (int k = 0; k < 4; ++k)
    loadC_[k] = f.makeDoubleParam(cNames[k], any, cDefaults[k], makeDoubleValueRef(&loads_[static_cast<std::size_t>(k)].c),
                                  [this, k] { loadChanged(k); }, rw);
  freqStartParam_ = f.makeDoubleParam("freq/start", any, 0.0, makeDoubleValueRef(&freqStart_),
                                      [this] { sweepSettingsChanged(); }, rw);
  freqStopParam_ = f.makeDoubleParam("freq/stop", any, 0.0, makeDoubleValueRef(&freqStop_),
                                     [this] { sweepSettingsChanged(); }, rw);
  sampleCountParam_ = f.makeIntParam("freq/samplecount", anyInt(), 201, makeInt64ValueRef(&sampleCount_),
                                     [this] { sweepSettingsChanged(); }, rw);
  highImpedanceParam_ = f.makeIntParam("highimpedanceload", anyInt(), 0, makeVoidInt64ValueRef(), [this] { modeUpdate(); }, rw);
  openStepParam_ = f.makeIntParam("openstep", anyInt(), 0, makeVoidInt64ValueRef(), [this] { modeUpdate(); }, rw);
  expectedStatusParam_ = f.makeIntParam("expectedstatus", anyInt(), 0, makeVoidInt64ValueRef(), nullptr, rw);
  messageParam_ = f.makeStringParam("message", "", makeVoidStringValueRef(), nullptr, ro);
  commentParam_ = f.makeStringParam("comment", "", makeVoidStringValueRef(), nullptr, rw);
  validationParam_ = f.makeIntParam("validation", anyInt(), 1, makeBoolValueRef(&validation_), nullptr, rw);
  precisionParam_ = f.makeIntParam("precision", anyInt(), 0, makeVoidInt64ValueRef(),
                                   [this] { precision_ = static_cast<std::int32_t>(precisionParam_->getInt()); }, rw);
  toDeviceParam_ = f.makeIntParam("todevice", makeValueRange(0, 1), 0, makeBoolValueRef(&toDevice_), nullptr, rw);
  progressParam_ = f.makeDoubleParam("progress", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  saveParam_ = f.makeIntParam("save", makeValueRange(0, 1), 0, makeVoidInt64ValueRef(), nullptr, rw);
  loadParam_ = f.makeIntParam("load", makeValueRange(0, 1), 0, makeVoidInt64ValueRef(), nullptr, rw);
  filenameParam_ = f.makeStringParam("filename", "", makeVoidStringValueRef(), nullptr, rw);
  pathParam_ = f.makeStringParam("path", defaultCompensationFolder(), makeVoidStringValueRef(), nullptr, rw);
}

std::int64_t ImpedanceModule::expectedStatus(std::uint32_t mode, bool highImpedanceLoad) {
  std::int64_t expected = 0;
  if (mode >= 1 && mode <= 7) expected = mode;
  else if (mode == 8) expected = 7;
  else if (mode == 16) expected = 13;
  if (highImpedanceLoad && (mode & 4U) != 0) expected |= 8;
  return expected;
}

void ImpedanceModule::modeUpdate() {
  const std::int64_t m = modeParam_->getInt();
  std::int64_t e = m;
  if (openStepParam_->getInt() != 0) {
    if (m == 1) e = 3;
    else if (m == 4) e = 6;
    else if (m == 5) e = 7;
  }
  const bool oldHighImpedance = highImpedanceLoad_;
  highImpedanceLoad_ = highImpedanceParam_->getInt() != 0;
  // The mapped mode decides: with an open step, mode 5 set again is still 7.
  if (static_cast<std::int64_t>(effectiveMode_) == e && oldHighImpedance == highImpedanceLoad_) return;
  const std::uint32_t oldMode = effectiveMode_;
  effectiveMode_ = static_cast<std::uint32_t>(e);
  messages_.clear();
  status_ = 0;
  const std::int64_t expected = expectedStatus(effectiveMode_, highImpedanceLoad_);
  expectedStatusParam_->setInt(expected);
  if (expected != 0 && expected != static_cast<std::int64_t>(status_)) {
    std::int64_t next = std::min<std::int64_t>(step_, 3);
    for (int k = 0; k <= 3; ++k)
      if ((expected & (1 << k)) != 0 && (status_ & (1U << k)) == 0) {
        next = k;
        break;
      }
    stepParam_->setInt(next);
  }
  if (oldMode == 16 && effectiveMode_ != 16) {
    for (int k = 0; k < 4; ++k) loadC_[k]->setDouble(0.0);
  } else if (effectiveMode_ == 16 && oldMode != 16) {
    loadC_[0]->setDouble(0.0);
    for (int k = 1; k < 4; ++k) loadC_[k]->setDouble(6.57e-15);
  }
}

void ImpedanceModule::loadChanged(int index) { status_ &= ~(std::uint64_t{1} << index); }

void ImpedanceModule::holdForWorker(std::shared_ptr<ClientSession> session,
                                    std::shared_ptr<threading::ExceptionCarrier> carrier) {
  CoreModule::holdForWorker(std::move(session), std::move(carrier));
  // Its sweeper measures on this module's session.
  shareHolding(*sweeper_);
}

void ImpedanceModule::onStart() {
  addChild(sweeper_);
  setPriorityOfCurrentThread(1);
}

std::int64_t ImpedanceModule::nextStep() const {
  const auto s = static_cast<std::int64_t>(status_);
  const std::int64_t e = expectedStatusParam_->getInt();
  if (s == e || e == 0) return step_;
  for (int k = 0; k <= 3; ++k)
    if ((e & (1 << k)) != 0 && (s & (1 << k)) == 0) return k;
  return std::min<std::int64_t>(step_, 3);
}

void ImpedanceModule::publishMessages(bool withProgress) {
  messageParam_->setString(messages_.text(withProgress, reportedProgress_));
}

void ImpedanceModule::loopStep() {
  processPendingRequests();
  if (!device_.empty()) refreshInputConfiguration();
  if (isFinishedFlagSet() || device_.empty()) {
    refuseCalibrationWhileStopped();
    waitForRequests(std::chrono::milliseconds(10));
    return;
  }
  switch (commandState_) {
    case internalRequested:
    case userRequested:
      compensationPass();
      break;
    case transferRequested:
      commandState_ = transferToDevice() ? transferDone : failed;
      break;
    case saveRequested:
      saveUserCompensation();
      commandState_ = saveDone;
      break;
    case loadRequested:
      loadUserCompensation();
      commandState_ = loadDone;
      break;
    case idle:
      waitForRequests(std::chrono::milliseconds(10));
      break;
    default:
      break;
  }
  std::lock_guard lock(moduleStateMutex());
  switch (commandState_) {
    case idle:
      if (calibrateParam_->getInt() == 1) {
        messages_.clear();
        if (!checkLoadValues(effectiveMode_, highImpedanceLoad_, currentInputAux_, loads_, messages_) ||
            !checkFrequencyRange(freqStart_, freqStop_, maxFrequency_, messages_)) {
          commandState_ = failed;
        } else {
          progressParam_->setDouble(progress_.load());
          commandState_ = modeParam_->getInt() == 16 ? internalRequested : userRequested;
        }
      } else if (toDeviceParam_->getInt() == 1) {
        QX_LOG(status) << "Status " << status_ << ", expected " << expectedStatusParam_->getInt();
        commandState_ = expectedStatusParam_->getInt() == static_cast<std::int64_t>(status_) ? transferRequested : failed;
      } else if (saveParam_->getInt() == 1) {
        commandState_ = saveRequested;
      } else if (loadParam_->getInt() == 1) {
        commandState_ = loadRequested;
      }
      break;
    case internalDone:
    case userDone:
      progressParam_->setDouble(progress_.load());
      reportedProgress_ = progress_.load();
      calibrateParam_->setInt(0);
      commandState_ = idle;
      status_ |= std::uint64_t{1} << step_;
      stepParam_->setInt(nextStep());
      break;
    case transferDone:
      toDeviceParam_->setInt(0);
      commandState_ = idle;
      break;
    case saveDone:
      saveParam_->setInt(0);
      commandState_ = idle;
      break;
    case loadDone:
      loadParam_->setInt(0);
      commandState_ = idle;
      break;
    case failed:
      // A sweeper that never swept has nothing to stop (and no device to stop it on).
      if (sweeperConfigured_) {
        try {
          sweeper_->finish();
        } catch (const std::exception& e) {
          QX_LOG(warning) << "Impedance module: could not stop the internal sweep. " << e.what();
        }
      }
      calibrateParam_->setInt(0);
      toDeviceParam_->setInt(0);
      commandState_ = idle;
      break;
    default:
      break;
  }
  publishMessages(false);
  statusParam_->setInt(static_cast<std::int64_t>(status_));
}

// Only a running module calibrates: a request left standing would read as a
// calibration in progress for ever.
void ImpedanceModule::refuseCalibrationWhileStopped() {
  std::lock_guard lock(moduleStateMutex());
  if (calibrateParam_->getInt() != 1) return;
  calibrateParam_->setInt(0);
  messages_.clear();
  addMessage(2, device_.empty() ? "Calibration failed. No device is set: set device, then call execute()."
                                : "Calibration failed. The module is not running: call execute() first.");
  publishMessages(false);
}

std::string ImpedanceModule::devicePath(const std::string& relative) const { return "/" + device_ + "/" + relative; }
std::int64_t ImpedanceModule::readInt(const std::string& relative) { return getSession().getInt(NodePath(devicePath(relative))); }
double ImpedanceModule::readDouble(const std::string& relative) { return getSession().getDouble(NodePath(devicePath(relative))); }
void ImpedanceModule::writeInt(const std::string& relative, std::int64_t value) {
  getSession().setInt(NodePath(devicePath(relative)), value);
}
void ImpedanceModule::writeDouble(const std::string& relative, double value) {
  getSession().setDouble(NodePath(devicePath(relative)), value);
}

void ImpedanceModule::waitFor(std::chrono::milliseconds duration) {
  if (wait_) wait_(duration);
}

}  // namespace qorvex
