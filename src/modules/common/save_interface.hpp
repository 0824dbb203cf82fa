#pragma once
// Turns a save request into files: makes sure of the directory, derives a
// safe base name, reserves a numbered folder "<base>_<NNN>" (or reuses the
// current autosave folder), keeps the running file counter of autosaves and
// hands the tree to the writer of the requested format.
#include "modules/common/save_settings.hpp"
#include "qxInterface/qxCore/save/common/made_folders.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qorvex {

// Where and under which numbers one writer call writes.
struct SaveTarget {
  boost::filesystem::path folder;  // parent of "<base>_<NNN>" while the save writes it
  boost::filesystem::path finalFolder;  // its parent when the save is whole (files that name themselves)
  std::string baseName;
  std::uint64_t folderIndex = 0;
  std::uint64_t fileCounter = 0;
  const SaveSettings* settings = nullptr;
  const std::string* moduleName = nullptr;
  const DeviceType* device = nullptr;
};

// A file writer: writes the tree and returns what the file counter advances by.
using SaveWriter = std::function<std::uint64_t(CoreNodeTree& tree, const SaveTarget& target)>;

// The file writers register themselves here; a format without a writer makes
// every save in it fail with "Saving in the <name> format is not available in
// this library.". Returns the writer it replaced.
SaveWriter registerSaveWriter(std::int32_t fileFormat, SaveWriter writer);
// Throws QXAPIException "Invalid file format: <n>." outside 0 to 4.
SaveWriter saveWriterFor(std::int32_t fileFormat);

class SaveInterface {
public:
  explicit SaveInterface(std::string saveSubFolder);

  // Failures pass to the caller (QXException 0x8011 for a directory that
  // cannot be made or used; writer failures as thrown). A failed save leaves
  // nothing it made: the numbered folder it reserved goes with all it holds,
  // so the number is free for the next save.
  void save(CoreNodeTree& tree, const std::string& directory, const std::string& fileName,
            const SaveSettings& settings, const std::string& moduleName, const DeviceType& device);

  // One more than the largest N of the folders named exactly "<base>_<N>"
  // (N decimal, at most 4294967295) in the save folder; 0 when there is none.
  // Other folders are ignored.
  std::uint64_t nextFolderIndex(const std::string& base) const;
  // Creates "<base>_<NNN>" exclusively from `from` on, skipping numbers whose
  // folder exists; returns the number taken. The save folder's missing levels
  // are made too and noted in `madeFolders`. The folder of that name inside
  // `staging` (an unfinished folder, made first) is made before each try, so
  // that a save killed later names the empty folder it reserved.
  std::uint64_t reserveFolder(const std::string& base, std::uint64_t from, MadeFolders& madeFolders,
                              const boost::filesystem::path& staging) const;
  boost::filesystem::path saveFolder() const;

  // Tree k holds chunk k of every node that has one; takes the chunks out of `tree`.
  static std::vector<CoreNodeTree> splitByChunk(CoreNodeTree& tree);
  // fileName with numeric entities decoded, XML escaped and path separators removed.
  static std::string safeBaseName(const std::string& fileName);

  std::uint64_t fileCounter() const noexcept { return fileCounter_; }

private:
  std::uint64_t folderIndex_ = 0;
  std::uint64_t autosaveFolderIndex_ = 0;
  bool hasAutosaveFolder_ = false;  // an autosave folder reserved by this interface
  std::string currentDirectory_;
  std::string saveSubFolder_;
  std::uint64_t fileCounter_ = 0;
};

}  // namespace qorvex
