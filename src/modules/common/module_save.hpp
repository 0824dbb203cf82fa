#pragma once
// The save helper of a result-producing module: declares the module's
// "save/..." parameters, owns its background saver and offers the module's
// loop three calls: save when the user asked, save what a reader receives,
// and save single result chunks.
#include "modules/common/save_background.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qorvex {

class BasicCoreModule;
class ModuleParamInt;
class ModuleParamString;

class ModuleSave {
public:
  // The saver's failures go to the owner's own record (CoreModule::saveFailures),
  // so that they reach calls to the owner only.
  ModuleSave(std::string subfolder, BasicCoreModule& owner, std::string* directory, std::string defaultFileName,
             std::string saveName);
  // Stops and joins the saver; user saves still queued are written first.
  ~ModuleSave();
  ModuleSave(const ModuleSave&) = delete;
  ModuleSave& operator=(const ModuleSave&) = delete;

  // Makes the saver a child of the owner, which starts it (from onStart).
  void startSaveThread();
  // Worker thread, at the module's save point.
  void saveIfRequested(const CoreNodeTree& tree, const DeviceType& device);
  // Any thread holding the owner's state mutex, before a reader takes the
  // results away: a save asked for earlier takes its copy first, then the
  // saves of save() calls, in the order they were made.
  void takeRequestedSave(const CoreNodeTree& tree, const DeviceType& device);
  // User thread, with `stateLock` holding the owner's state mutex: queues a
  // save of the results under `fileName` (save() calls are never merged,
  // unlike sets of save/save) and returns its ticket.
  std::uint64_t queueUserSave(const std::string& fileName);
  // User thread, with `stateLock` holding the owner's state mutex: waits at
  // most `limit`, or until `gaveUp` says so, for the worker to take the save
  // of `ticket`. False when it was not taken: it is withdrawn then.
  // Woken by the owner's stateChanged(): when a save is taken or the worker ends.
  bool waitUserSaveTaken(std::unique_lock<std::mutex>& stateLock, std::uint64_t ticket,
                         std::chrono::steady_clock::duration limit, const std::function<bool()>& gaveUp);
  // Worker thread, with the tree a reader receives (notes the hand-over too).
  void saveOnReadIfEnabled(const CoreNodeTree& tree, const DeviceType& device);
  // Any thread, with a tree a reader receives: a later save that finds no
  // results says that they were read.
  void noteHandOver(const CoreNodeTree& tree);
  // User thread, once the worker has ended: writes the tree now, or throws
  // "No results to save." when it holds nothing to save.
  void saveNow(const CoreNodeTree& tree, const DeviceType& device);
  void saveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings,
                 const DeviceType& device);

  void onFileNameChanged();
  void onSaveChanged();

  detail::SaveBackground& saver() noexcept { return *saver_; }
  const std::string& fileName() const noexcept { return fileName_; }
  bool idle() const noexcept { return saveIdle_.load(); }

private:
  SaveSettings currentSettings() const;
  [[noreturn]] void throwNoResults() const;

  BasicCoreModule& owner_;
  std::shared_ptr<detail::SaveBackground> saver_;
  std::shared_ptr<ModuleParamInt> fileFormatParam_;
  std::shared_ptr<ModuleParamString> directoryParam_;
  std::shared_ptr<ModuleParamString> fileNameParam_;
  std::shared_ptr<ModuleParamString> csvSeparatorParam_;
  std::shared_ptr<ModuleParamString> csvLocaleParam_;
  std::shared_ptr<ModuleParamInt> saveParam_;
  std::shared_ptr<ModuleParamInt> saveOnReadParam_;
  std::atomic<bool> saveRequested_{false};
  std::atomic<bool> saveIdle_{true};
  // Results went to a reader (read() takes them out of the module).
  std::atomic<bool> resultsHandedOver_{false};
  bool saveOnRead_ = false;
  std::uint32_t fileFormat_ = 0;
  std::string* directory_;
  std::string fileName_;
  std::string saveName_;
  std::string csvSeparator_ = ";";
  std::string csvLocale_ = "C";
  // Names of the save() calls not taken yet, oldest first, and the count of
  // those taken or withdrawn (a ticket is taken once this passes it). Both
  // guarded by the owner's state mutex.
  std::deque<std::string> userSaves_;
  std::uint64_t userSavesDone_ = 0;
};

// The saver's name: the module name with its first letter in upper case,
// then "SaveBackground".
std::string saveBackgroundName(const std::string& moduleName);

}  // namespace qorvex
