#include "modules/device-settings-save/device_settings_save.hpp"

#include "io/protocol/session/version.hpp"
#include "logging/logger.hpp"
#include "modules/device-settings-save/device_settings_transfer.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "utils/path/path_utils.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/cleanup_guard.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/xml_text.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <locale>
#include <thread>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::readOnly;

std::string defaultSettingsDirectory() {
  return userFolderPath("WebServer", QxFolder::qxFolder(QxFolder::userSettings), "setting").string();
}

bool isOldFormat(const SettingsTree& tree) {
  return !tree.empty() && !tree.get_child_optional("settings") && !tree.get_child_optional("deviceSettings");
}

// The description without its "Source: <file>:<line>" lines.
std::string withoutSourceLines(const std::string& description) {
  std::vector<std::string> lines;
  boost::algorithm::split(lines, description, [](char c) { return c == '\n'; });
  std::string out;
  for (const auto& line : lines) {
    if (boost::algorithm::starts_with(line, "Source: ")) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

void removeDeviceEntries(SettingsTree& tree) {
  auto settings = tree.get_child_optional("settings");
  SettingsTree& parent = settings ? *settings : tree;
  parent.erase("deviceSettings");
}

SettingsTree& addDeviceEntry(SettingsTree& tree) {
  const Version build = makeBuildVersion();
  SettingsTree& settings = writeSettingsHeader(tree, {build.major(), build.minor(), build.revision()});
  SettingsTree& entry = settings.add_child("deviceSettings", SettingsTree());
  entry.data().clear();
  return entry;
}

// The longest file name the usual file systems hold, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// A file system error in the user's words: the file, and the system's reason
// (boost's own text starts with the name of its function).
std::string fileSystemErrorText(const boost::filesystem::filesystem_error& e) {
  const auto path = e.path1().empty() ? std::string() : " '" + e.path1().string() + "'";
  return "The file or folder" + path + " could not be used: " + e.code().message() + ".";
}

}  // namespace

DeviceSettingsSave::DeviceSettingsSave(threading::ExceptionCarrier& carrier, ClientSession& session,
                                       const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("deviceSettings", carrier, session, saveDirectory, std::move(saveSubFolder)),
      path_(defaultSettingsDirectory()) {
  auto factory = paramFactory();
  deviceParam_ = factory.makeStringParam("device", "", makeStringValueRef(&device_), [this] { onChangeDevice(); }, rw);
  finishedParam_ = factory.makeIntParam("finished", makeValueRange(0, 1), 0, makeVoidInt64ValueRef(), nullptr, ro);
  pathParam_ = factory.makeStringParam("path", path_, makeStringValueRef(&path_), [this] { onChangePath(); }, rw);
  filenameParam_ =
      factory.makeStringParam("filename", filename_, makeStringValueRef(&filename_), [this] { onChangePath(); }, rw);
  commandParam_ = factory.makeStringParam("command", "", makeStringValueRef(&command_), nullptr, rw);
  throwOnErrorParam_ = factory.makeIntParam("throwonerror", makeValueRange(0, 2), 1, makeVoidInt64ValueRef(), nullptr, rw);
  errorTextParam_ = factory.makeStringParam("errortext", "", makeVoidStringValueRef(), nullptr, ro);
}

void DeviceSettingsSave::onStart() { setPriorityOfCurrentThread(1); }

void DeviceSettingsSave::loopStep() {
  processPendingRequests();
  if (!isFinishedFlagSet()) {
    CleanupGuard completion([this] { complete(); });
    const auto devices = deviceList();
    if (command_ == "read") {
      readSettings(devices);
    } else if (command_ == "save") {
      saveSettings(devices);
    } else if (command_ == "load") {
      loadSettings(devices);
    } else {
      reportUnknownCommand();
    }
  }
  waitForRequests(std::chrono::milliseconds(10));
}

void DeviceSettingsSave::complete() {
  std::lock_guard lock(moduleStateMutex());
  setFinished(true);
  ++completionCount_;
  finishedParam_->setInt(1);
}

void DeviceSettingsSave::readSpecifics(CoreNodeTree& out) {
  // The worker fills result_ only while not finished; execute clears the
  // flag under the same mutex.
  std::lock_guard lock(moduleStateMutex());
  if (!isFinishedFlagSet()) return;
  out.clear();
  out.swap(result_);
}

void DeviceSettingsSave::resetState() {
  if (deviceParam_->getString().empty()) {
    QX_THROW(QXAPIException("Device has not been set. The parameter " + deviceParam_->path() +
                            " must be set to a device ID in order for the device settings module to work."));
  }
  finishedParam_->setInt(0);
}

void DeviceSettingsSave::onChangeDevice() {
  if (!isDeviceListValid(device_)) {
    QX_THROW(QXAPIException("One or more device serials in device list " + quotedInput(device_) + " is ill formed"));
  }
}

void DeviceSettingsSave::onChangePath() {
  std::string stem = filename_;
  decodeNumericEntities(stem);
  escapeXml(stem);
  const bool onlyDots = stem.find_first_not_of('.') == std::string::npos;
  stripPathSeparators(stem);
  const std::string name = (onlyDots ? filename_ : stem) + ".xml";
  boost::filesystem::path file(path_);
  appendNarrowToPath(file, name);
  settingsFile_ = file;
  // Kept for the save and the load to refuse: a name that would become a
  // hidden file or one the system cannot hold.
  nameProblem_.clear();
  if (onlyDots) {
    nameProblem_ = "The settings file name " + quotedInput(filename_) + " is not usable: it would give the hidden file " +
                   quotedInput(name) + ". Set filename to a name with a character other than '.'.";
  } else if (name.size() > kMaxFileNameBytes) {
    // Longer than the quoting head: quotedInput gives the name's length.
    nameProblem_ = "The settings file name " + quotedInput(filename_) + " is too long: the file name " +
                   quotedInput(name) + " is more than the " + std::to_string(kMaxFileNameBytes) +
                   " bytes a file name may have.";
  }
}

void DeviceSettingsSave::checkFileName() const {
  if (!nameProblem_.empty()) QX_THROW(QXAPIException(nameProblem_));
}

std::vector<std::string> DeviceSettingsSave::deviceList() const {
  std::string text = device_;
  const std::locale locale;
  asciiLowerInPlace(text);
  boost::algorithm::trim(text, locale);
  std::vector<std::string> items;
  boost::algorithm::split(items, text, [](char c) { return c == ','; });
  return items;
}

void DeviceSettingsSave::errorOrException(const std::string& message) {
  switch (throwOnErrorParam_->getInt()) {
    case 1: QX_THROW(QXAPIException(message));
    case 0: QX_LOG(error) << message; break;
    default: break;
  }
}

void DeviceSettingsSave::reportError(const std::string& message) {
  errorTextParam_->setString(message);
  errorOrException(message);
}

void DeviceSettingsSave::reportException(const std::string& context, const std::string& reason,
                                         const std::string& detail) {
  errorTextParam_->setString(context + ". " + reason);
  // The throw location helps whoever reads the log, not the user.
  QX_LOG(debug) << context << ": " << detail;
  errorOrException(context + ": " + withoutSourceLines(detail));
}

void DeviceSettingsSave::reportUnknownCommand() {
  // Nothing runs, as for any other text; but the user learns why.
  const std::string message = "Unknown command " + quotedInput(command_) + ": nothing was done. Set command to 'read', 'save' or 'load'.";
  QX_LOG(warning) << "deviceSettings: " << message;
  errorTextParam_->setString(message);
}

void DeviceSettingsSave::readSettings(const std::vector<std::string>& devices) {
  try {
    for (const auto& item : devices) {
      QX_LOG(status) << "Getting device settings of /" << item;
      getDeviceSettings(getSession(), result_, item);
      errorTextParam_->setString("");
      if (interruptRequested()) break;
    }
  } catch (const QXException& e) {
    reportException("Error during device settings read-out", e.what(), describeException(e));
  }
}

void DeviceSettingsSave::saveSettings(const std::vector<std::string>& devices) {
  try {
    runSaveSettings(devices);
  } catch (const QXException& e) {
    reportException("Error during saving of settings", e.what(), describeException(e));
  } catch (const boost::filesystem::filesystem_error& e) {
    reportException("Error saving settings", fileSystemErrorText(e), fileSystemErrorText(e));
  } catch (const std::exception& e) {
    reportException("Error saving settings", e.what(), e.what());
  }
}

void DeviceSettingsSave::runSaveSettings(const std::vector<std::string>& devices) {
  checkFileName();
  SettingsTree tree = ptreeFromFile(settingsFile_);
  if (isOldFormat(tree)) {
    reportError("Settings file " + fileText() + " is an old format file containing only ui settings.");
    return;
  }
  removeDeviceEntries(tree);
  std::vector<std::string> leftOut;
  CoreNodeTree read;
  for (const auto& item : devices) {
    if (interruptRequested()) {
      // A file with only some of the devices would look complete: write nothing.
      QX_LOG(warning) << "Saving of settings interrupted";
      reportError("Saving of settings interrupted.");
      return;
    }
    CoreNodeTree current;
    getDeviceSettings(getSession(), current, item);
    SettingsTree& entry = addDeviceEntry(tree);
    const DeviceType type = queryDeviceTypeAndOptions(getSession(), item);
    writeDeviceAttributes(entry, type, item);
    const auto failed = writeDeviceNodes(entry, current, item);
    leftOut.insert(leftOut.end(), failed.begin(), failed.end());
    for (auto& [path, node] : current) read.insert_or_assign(path, node);
  }
  // A folder that does not exist yet is made, as the modules' saves do.
  if (settingsFile_.has_parent_path()) boost::filesystem::create_directories(settingsFile_.parent_path());
  ptreeToFile(tree, settingsFile_);
  for (auto& [path, node] : read) result_.insert_or_assign(path, node);
  if (leftOut.empty()) {
    errorTextParam_->setString("");
    return;
  }
  reportError("Settings saved without the vectors whose transfer failed: " + boost::algorithm::join(leftOut, ", "));
}

void DeviceSettingsSave::loadSettings(const std::vector<std::string>& devices) {
  try {
    runLoadSettings(devices);
  } catch (const QXException& e) {
    reportException("Error during loading of settings", e.what(), describeException(e));
  } catch (const boost::filesystem::filesystem_error& e) {
    reportException("Error loading settings", fileSystemErrorText(e), fileSystemErrorText(e));
  } catch (const std::exception& e) {
    reportException("Error loading settings", e.what(), e.what());
  }
}

void DeviceSettingsSave::runLoadSettings(const std::vector<std::string>& devices) {
  checkFileName();
  if (!boost::filesystem::exists(settingsFile_)) {
    reportError("Settings file " + fileText() + " does not exist.");
    return;
  }
  SettingsTree tree = ptreeFromFile(settingsFile_);
  std::vector<std::string> refused;
  const auto outcome = [&] {
    if (refused.empty()) {
      errorTextParam_->setString("");
    } else {
      // Refusals are warnings: the load went through for everything else.
      errorTextParam_->setString(std::to_string(refused.size()) +
                                 " setting(s) were not applied: " + boost::algorithm::join(refused, ", "));
    }
  };
  if (devices.size() == 1) {
    const std::string& item = devices.front();
    const std::string name = queryDeviceTypeAndOptions(getSession(), item).typeName();
    SettingsTree* entry = findDeviceSettings(tree, "deviceSettings", "deviceType", name);
    if (!entry) {
      reportError("Settings file " + fileText() + " does not contain suitable device settings for device " + item);
      return;
    }
    refused = applyDeviceSettings(getSession(), *entry, item);
    outcome();
    return;
  }
  for (const auto& item : devices) {
    if (interruptRequested()) break;
    SettingsTree* entry = findDeviceSettings(tree, "deviceSettings", "deviceSerial", item);
    if (!entry) {
      reportError("Settings file " + fileText() + " does not contain device settings for device " + item);
      continue;
    }
    refused = applyDeviceSettings(getSession(), *entry, item);
    outcome();
  }
}

}  // namespace qorvex
