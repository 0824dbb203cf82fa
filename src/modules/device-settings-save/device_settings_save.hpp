#pragma once
// The deviceSettings module: reads the settings of instruments, saves them
// to a settings file or loads a settings file onto them. The command runs in
// one step of the worker thread; errors reach the user through "errortext"
// and, by "throwonerror", as an exception or a log record.
#include "modules/common/basic_core_module.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "utils/shared_maker.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

class DeviceSettingsSave final : public BasicCoreModule, public SharedMaker<DeviceSettingsSave> {
public:
  DeviceSettingsSave(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
                     std::string saveSubFolder);

  void onStart() override;
  void loopStep() override;

protected:
  double doProgress() override { return 0.0; }
  bool doHasUpdate(std::uint64_t& timestamp) override { return hasChangedSince(timestamp, completionCount_); }
  void readSpecifics(CoreNodeTree& out) override;
  void resetState() override;

private:
  void onChangeDevice();
  void onChangePath();
  void errorOrException(const std::string& message);
  void reportError(const std::string& message);
  // errortext: context + ". " + reason (what went wrong, in plain words);
  // the error report: context + ": " + detail, without its source lines.
  void reportException(const std::string& context, const std::string& reason, const std::string& detail);
  void reportUnknownCommand();
  void readSettings(const std::vector<std::string>& devices);
  void saveSettings(const std::vector<std::string>& devices);
  void loadSettings(const std::vector<std::string>& devices);
  void runSaveSettings(const std::vector<std::string>& devices);
  void runLoadSettings(const std::vector<std::string>& devices);
  std::vector<std::string> deviceList() const;
  std::string fileText() const { return settingsFile_.string(); }
  // Raises QXAPIException saying why the file name cannot be used.
  void checkFileName() const;
  void complete();

  std::string device_;
  CoreNodeTree result_;
  std::string path_;
  std::string filename_ = "settings";
  std::string command_;
  boost::filesystem::path settingsFile_;
  std::string nameProblem_;  // why filename cannot name a file, "" when it can
  std::shared_ptr<ModuleParamString> deviceParam_;
  std::shared_ptr<ModuleParamInt> finishedParam_;
  std::shared_ptr<ModuleParamString> pathParam_;
  std::shared_ptr<ModuleParamString> filenameParam_;
  std::shared_ptr<ModuleParamString> commandParam_;
  std::shared_ptr<ModuleParamInt> throwOnErrorParam_;
  std::shared_ptr<ModuleParamString> errorTextParam_;
  std::uint64_t completionCount_ = 0;
};

}  // namespace qorvex
