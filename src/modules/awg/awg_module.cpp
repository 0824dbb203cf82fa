#include "modules/awg/awg_module.hpp"
#include "modules/awg/awg_user_folder.hpp"

#include "logging/logger.hpp"
#include "qorvex/records.h"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"
#include "utils/path/path_substitutions.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/utf8_text.hpp"

#include <boost/filesystem/operations.hpp>

#include <cstring>
#include <limits>
#include <thread>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::readOnly;
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t integerWithTimestamp = 33;

}  // namespace

AwgModule::AwgModule(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& directory,
                     std::string saveSubFolder)
    : BasicCoreModule("awgModule", carrier, session, directory.empty() ? awgDefaultDirectory() : directory,
                      std::move(saveSubFolder)),
      eventBuffer_(std::make_unique<QXEvent>()) {
  std::memset(eventBuffer_.get(), 0, sizeof(QXEvent));
  settings_.uploadAfterCompile = true;
  auto f = paramFactory();
  const auto any = makeValueRange(int64Min, int64Max);
  sourceFileParam_ = f.makeStringParam("compiler/sourcefile", "", makeStringValueRef(&settings_.sourceFile), nullptr, rw);
  sourceStringParam_ = f.makeStringParam("compiler/sourcestring", "", makeStringValueRef(&settings_.sourceString),
                                         [this] { onSourceString(); }, rw);
  waveformsParam_ = f.makeStringParam("compiler/waveforms", "", makeStringValueRef(&settings_.waveforms), nullptr, rw);
  statusStringParam_ = f.makeStringParam("compiler/statusstring", "", makeVoidStringValueRef(), nullptr, ro);
  compilerStatusParam_ = f.makeIntParam("compiler/status", any, -1, makeVoidInt64ValueRef(), nullptr, ro);
  compilerStartParam_ = f.makeIntParamForBool("compiler/start", makeValueRange(0, 1), false,
                                              makeBoolValueRef(&settings_.compilerStart), [this] { onCompilerStart(); }, rw);
  compilerUploadParam_ = f.makeIntParamForBool("compiler/upload", makeValueRange(0, 1), true,
                                               makeBoolValueRef(&settings_.uploadAfterCompile), nullptr, rw);
  deviceParam_ = f.makeStringParam("device", "", makeStringValueRef(&settings_.device), [this] { onDeviceChange(); }, rw);
  indexParam_ = f.makeIntParam("index", any, 0, makeUInt64ValueRef(&settings_.index), [this] { onDeviceChange(); }, rw);
  sequencerTypeParam_ = f.makeIntParamForInt32("sequencertype", any, 0, makeInt32ValueRef(&sequencerType_),
                                               [this] { onDeviceChange(); }, rw);
  directoryParam_ = f.makeStringParam("directory", saveDirectoryText(), makeStringValueRef(saveDirectoryMember()),
                                      [this] { onDirectoryChange(); }, rw);
  elfFileParam_ = f.makeStringParam("elf/file", "", makeStringValueRef(&settings_.elfFile), nullptr, rw);
  elfUploadParam_ = f.makeIntParamForBool("elf/upload", makeValueRange(0, 1), false,
                                          makeBoolValueRef(&settings_.elfUpload), [this] { onElfUpload(); }, rw);
  elfStatusParam_ = f.makeIntParam("elf/status", any, -1, makeVoidInt64ValueRef(), nullptr, ro);
  elfChecksumParam_ = f.makeIntParam("elf/checksum", any, 0, makeVoidInt64ValueRef(), nullptr, ro);
  progressParam_ = f.makeDoubleParam("progress", unlimitedDoubleRange(), 0.0, newVoidDoubleRef(), nullptr, ro);
  mdsGroupParam_ = f.makeIntParamForInt32("mds/group", any, 0, makeInt32ValueRef(&settings_.mdsGroup), nullptr, rw);
  awgEnableParam_ = f.makeIntParamForBool("awg/enable", makeValueRange(0, 1), false, makeBoolValueRef(&awgEnable_),
                                          [this] { onAwgEnable(); }, rw);
  clearWaveformCache();
  makeDirectories();
}

AwgModule::~AwgModule() = default;

double AwgModule::doProgress() { return progressParam_->getDouble(); }

boost::filesystem::path AwgModule::awgDirectory() const { return boost::filesystem::path(saveDirectoryText()) / "awg"; }

void AwgModule::clearWaveformCache() {
  const auto cache = awgDirectory() / "waves" / ".cache";
  const std::string text = cache.string();
  if (clearedCacheDirs_.count(text) != 0) return;
  try {
    boost::filesystem::remove_all(cache);
    clearedCacheDirs_.insert(text);
  } catch (const std::exception& e) {
    QX_LOG(error) << "Failed to clear waveform cache: " << text << ": " << e.what();
  }
}

void AwgModule::makeDirectories() {
  const auto base = awgDirectory();
  try {
    for (const auto& d : {base / "src", base / "waves" / ".cache", base / "elf"}) boost::filesystem::create_directories(d);
  } catch (const std::exception& e) {
    QX_LOG(error) << "Failed to create directory structure in AWG module data path " << base.string() << ": " << e.what();
  }
}

void AwgModule::resetStatus(const std::string& message) {
  settings_.statusText.str("");
  settings_.statusText.clear();
  // Compiler messages quote the source and file names, which need not be
  // UTF-8; a string node's readers (Python's str) take nothing else.
  settings_.statusText << toValidUtf8(message);
  statusStringParam_->setString(message);
  progressParam_->setDouble(0.0);
  compileStatus_ = -1;
  compilerStatusParam_->setInt(-1);
}

void AwgModule::appendStatus(const std::string& message) {
  if (!statusStringParam_->getString().empty()) settings_.statusText << "\n";
  settings_.statusText << message;
  statusStringParam_->setString(settings_.statusText.str());
}

void AwgModule::setCompileStatus(std::int32_t code) {
  compileStatus_ = code;
  if (code == -1) compilerStatusParam_->setInt(-1);
}

void AwgModule::onSourceString() {
  if (settings_.sourceString.empty()) return;
  resetStatus("Compilation started");
  pendingAction_ = 2;
}

void AwgModule::onCompilerStart() {
  if (!settings_.compilerStart) return;
  resetStatus("Compilation started");
  pendingAction_ = 2;
}

void AwgModule::onElfUpload() {
  if (!settings_.elfUpload) return;
  resetStatus("");
  pendingAction_ = 1;
}

void AwgModule::onDirectoryChange() {
  clearWaveformCache();
  makeDirectories();
}

std::string AwgModule::enablePathOf(const detail::AwgDevice& device, std::uint64_t index) const {
  PathSubstitutions s("device", device.device());
  fillPathPlaceholderNumber(s, "index", index);
  return s.apply(device.props().enablePath);
}

void AwgModule::onDeviceChange() {
  // Whatever the new device, the old enable node is no longer ours: a later
  // event from it must not reach the run step.
  if (!enablePath_.empty()) {
    unsubscribeFromDeviceNodes("*", true);
    enablePath_.clear();
  }
  accessor_.reset(getSession(), settings_.device, static_cast<SequencerType>(sequencerType_));
  if (accessor_.isValid()) {
    refreshCores(false);
    unsubscribeFromDeviceNodes("*", true);
    PathSubstitutions s("device", settings_.device);
    fillPathPlaceholderNumber(s, "index", settings_.baseIndex);
    const std::string path = s.apply(accessor_.handleNoValue().props().enablePath);
    subscribeToDeviceNodes(path, true);
    enablePath_ = asciiLowerCopy(path);
    awgEnableParam_->setIntSilently(getSession().getInt(NodePath(path)));
  }
  resetStateIfRunning();
}

bool AwgModule::refreshCores(bool report) {
  settings_.cores.clear();
  settings_.coreIndices.clear();
  settings_.masterIndex = 0;
  if (!accessor_.handleNoValue().collectCores(settings_, report)) return false;
  settings_.baseIndex = settings_.index;
  if (settings_.devices.size() == 1 && settings_.numCores == 2) settings_.baseIndex = settings_.index * 2;
  if (report)
    appendStatus("Detected " + std::to_string(settings_.devices.size()) + " devices with a total of " +
                 std::to_string(settings_.numCores) + " AWG cores.");
  return true;
}

void AwgModule::onAwgEnable() {
  if (settings_.numCores == 0 || settings_.cores.empty() || settings_.coreIndices.empty() ||
      settings_.masterIndex >= settings_.cores.size()) {
    if (!refreshCores(false)) return;
  }
  auto& session = getSession();
  const bool group = settings_.devices.size() > 1;
  auto pathOf = [&](std::size_t i) { return NodePath(enablePathOf(*settings_.cores[i], settings_.coreIndices[i])); };
  const std::size_t master = settings_.masterIndex;
  if (!awgEnable_) {
    session.syncSetInt(pathOf(master), 0);
    if (group) {
      for (std::size_t i = 0; i < settings_.cores.size(); ++i)
        if (i != master) session.setInt(pathOf(i), 0);
    }
    return;
  }
  if (group) {
    for (std::size_t i = 0; i < settings_.cores.size(); ++i)
      if (i != master) session.setInt(pathOf(i), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  session.syncSetInt(pathOf(master), 1);
}

void AwgModule::followEnableNode() {
  QXEvent& event = *eventBuffer_;
  event.valueType = 0;
  event.count = 0;
  getSession().pollEventRaw(event, 1);
  if (event.valueType == 0 || event.count == 0) return;
  // Without a device object there is no enable node to follow.
  if (!accessor_.isValid()) return;
  PathSubstitutions s("device", settings_.device);
  fillPathPlaceholderNumber(s, "index", settings_.baseIndex);
  const std::string path = asciiLowerCopy(s.apply(accessor_.handleNoValue().props().enablePath));
  if (asciiLowerCopy(event.path) != path) return;
  if (event.valueType != integerWithTimestamp) return;
  std::int64_t value = 0;
  std::memcpy(&value, event.data + (event.count - 1) * 16 + 8, sizeof(value));
  awgEnableParam_->setIntSilently(value);
}

void AwgModule::onWorkerFailure(const std::exception_ptr& /*failure*/) {
  // An upload or compile it was answering ends as failed rather than
  // standing as if it still went on.
  if (pendingAction_ == 1 || elfUploadParam_->getInt() != 0) {
    appendStatus("Elf upload failed.");
    elfStatusParam_->setInt(1);
    elfUploadParam_->setInt(0);
  }
  if (pendingAction_ == 2 || compilerStartParam_->getInt() != 0) {
    appendStatus("Compilation failed");
    compileStatus_ = 1;
    compilerStatusParam_->setInt(1);
    compilerStartParam_->setInt(0);
    sourceStringParam_->setString("");
  }
  pendingAction_ = 0;
}

void AwgModule::loopStep() {
  processPendingRequests();
  followEnableNode();
  if (isFinishedFlagSet() || pendingAction_ == 0) {
    waitForRequests(std::chrono::milliseconds(10));
    return;
  }
  if (pendingAction_ == 1) {
    uploadElf();
  } else if (pendingAction_ == 2) {
    if (compile() && settings_.uploadAfterCompile) {
      compilerStatusParam_->setInt(compileStatus_);
      uploadElf();
    }
  }
  elfUploadParam_->setInt(0);
  sourceStringParam_->setString("");
  compilerStatusParam_->setInt(compileStatus_);
  compilerStartParam_->setInt(0);
  pendingAction_ = 0;
}

}  // namespace qorvex
