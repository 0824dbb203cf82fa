#include "modules/common/module_save.hpp"

#include "modules/common/basic_core_module.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/static_tables/module_parameter_names.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/xml_text.hpp"

namespace qorvex {

namespace {
constexpr std::uint32_t ordinary = module_param_flags::ordinary;
}

std::string saveBackgroundName(const std::string& moduleName) {
  std::string name = moduleName;
  if (!name.empty()) name.front() = asciiUpper(name.front());
  return name + "SaveBackground";
}

ModuleSave::ModuleSave(std::string subfolder, BasicCoreModule& owner, std::string* directory,
                       std::string defaultFileName, std::string saveName)
    : owner_(owner),
      saver_(std::make_shared<detail::SaveBackground>(saveBackgroundName(owner.name()), owner.saveFailures(),
                                                      std::move(subfolder))),
      directory_(directory),
      fileName_(std::move(defaultFileName)),
      saveName_(std::move(saveName)) {
  namespace names = tables::save_parameter;
  auto factory = owner.paramFactory();
  fileFormatParam_ = factory.makeIntParamForUInt32(std::string(names::fileFormat), makeValueRange(0, 4), fileFormat_,
                                                   makeUInt32ValueRef(&fileFormat_), nullptr, ordinary);
  directoryParam_ = factory.makeStringParamWithCallback("save/directory", *directory_, makeStringValueRef(directory_),
                                                        [&owner] { owner.resetStateIfRunning(); }, ordinary);
  fileNameParam_ = factory.makeStringParamWithCallback("save/filename", fileName_, makeStringValueRef(&fileName_),
                                                       [this] { onFileNameChanged(); }, ordinary);
  csvSeparatorParam_ = factory.bindString(std::string(names::csvSeparator), ";", &csvSeparator_, ordinary);
  csvLocaleParam_ = factory.bindString("save/csvlocale", "C", &csvLocale_, ordinary);
  saveParam_ = factory.makeIntParam(std::string(names::save), makeValueRange(0, 1), 0, makeVoidInt64ValueRef(),
                                    [this] { onSaveChanged(); }, ordinary);
  saveOnReadParam_ = factory.makeIntParamForBool(std::string(names::saveOnRead), makeValueRange(0, 1), false,
                                                 makeBoolValueRef(&saveOnRead_), nullptr, ordinary);
}

ModuleSave::~ModuleSave() {
  try {
    saver_->join();
  } catch (const std::exception& e) {
    QX_LOG(error) << "Joining " << saver_->name() << " failed: " << e.what();
  }
}

void ModuleSave::startSaveThread() { owner_.addChild(saver_); }

SaveSettings ModuleSave::currentSettings() const {
  SaveSettings settings;
  settings.fileFormat = static_cast<std::int32_t>(fileFormat_);
  settings.csvSeparator = csvSeparator_;
  settings.csvLocale = csvLocale_;
  settings.directory = *directory_;
  settings.saveMode = saveModeWhole;
  settings.separateFiles = 0;
  return settings;
}

void ModuleSave::onSaveChanged() {
  const auto value = saveParam_->getInt();
  saveRequested_ = value != 0;
  saveIdle_.exchange(value == 0);
}

void ModuleSave::onFileNameChanged() {
  std::string cleaned = fileName_;
  escapeXml(cleaned);
  stripPathSeparators(cleaned);
  fileName_ = cleaned;
  if (fileNameParam_->getString() != cleaned) fileNameParam_->setString(cleaned);
  owner_.resetStateIfRunning();
}

void ModuleSave::saveIfRequested(const CoreNodeTree& tree, const DeviceType& device) {
  {
    std::lock_guard lock(owner_.moduleStateMutex());
    takeRequestedSave(tree, device);
  }
  const auto pending = saver_->pendingCount();
  std::lock_guard lock(owner_.moduleStateMutex());
  if (pending == 0 && !saveIdle_.load() && userSaves_.empty()) {
    saveIdle_.exchange(true);
    saveParam_->storeInt(0);
  }
}

void ModuleSave::takeRequestedSave(const CoreNodeTree& tree, const DeviceType& device) {
  const bool requested = saveRequested_.exchange(false);
  if (!requested && userSaves_.empty()) return;
  const bool savable = detail::holdsSavableResults(tree);
  const auto take = [&](const std::string& fileName) {
    if (savable) {
      // The saver takes its own copy: the module's results stay as they are.
      saver_->enqueueResult(tree, fileName, currentSettings(), saveName_, device);
      return;
    }
    // Say so, like any failed save: a save that writes no file is no success.
    try {
      throwNoResults();
    } catch (const QXException&) {
      saver_->reportFailure(std::current_exception());
    }
  };
  if (requested) take(fileName_);
  while (!userSaves_.empty()) {
    take(userSaves_.front());
    userSaves_.pop_front();
    ++userSavesDone_;
  }
  owner_.stateChanged().notify_all();
}

bool ModuleSave::waitUserSaveTaken(std::unique_lock<std::mutex>& stateLock, std::uint64_t ticket,
                                   std::chrono::steady_clock::duration limit, const std::function<bool()>& gaveUp) {
  const auto taken = [&] { return userSavesDone_ >= ticket; };
  owner_.stateChanged().wait_for(stateLock, limit, [&] { return taken() || gaveUp(); });
  if (taken()) return true;
  // Still queued: the ticket's place counts from the oldest untaken one.
  const std::uint64_t index = ticket - userSavesDone_ - 1;
  if (index < userSaves_.size()) {
    userSaves_.erase(userSaves_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  return false;
}

std::uint64_t ModuleSave::queueUserSave(const std::string& fileName) {
  std::string cleaned = fileName;
  escapeXml(cleaned);
  stripPathSeparators(cleaned);
  userSaves_.push_back(std::move(cleaned));
  saveIdle_ = false;
  saveParam_->storeInt(1);
  return userSavesDone_ + userSaves_.size();
}

void ModuleSave::saveNow(const CoreNodeTree& tree, const DeviceType& device) {
  if (!detail::holdsSavableResults(tree)) throwNoResults();
  saver_->writeNow(tree, fileName_, currentSettings(), saveName_, device);
}

void ModuleSave::throwNoResults() const {
  if (resultsHandedOver_.load()) {
    QX_THROW(QXAPIException("No results to save. The results were already read by read(); set save/saveonread to 1 "
                            "to save them as they are read."));
  }
  QX_THROW(QXAPIException("No results to save."));
}

void ModuleSave::noteHandOver(const CoreNodeTree& tree) {
  if (detail::holdsSavableResults(tree)) resultsHandedOver_ = true;
}

void ModuleSave::saveOnReadIfEnabled(const CoreNodeTree& tree, const DeviceType& device) {
  noteHandOver(tree);
  if (!saveOnRead_) return;
  saveParam_->storeInt(1);
  saveIdle_ = false;
  saver_->enqueueResult(tree, fileName_, currentSettings(), saveName_, device);
}

void ModuleSave::saveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings,
                           const DeviceType& device) {
  const bool automatic = settings.saveMode == saveModeAutosaveContinue || settings.saveMode == saveModeAutosaveStart;
  if (!automatic && !saveIdle_.load()) return;
  SaveSettings copied = settings;
  copied.directory = *directory_;
  saver_->enqueueChunks(tree, fileName, copied, saveName_, device);
  saveIdle_ = false;
}

}  // namespace qorvex
