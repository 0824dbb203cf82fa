#include "modules/common/save_interface.hpp"

#include "modules/common/save_writer_registration.hpp"
#include "qxInterface/qxCore/save/common/made_folders.hpp"
#include "qxInterface/qxCore/save/common/save_file_base.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"
#include "utils/text/xml_text.hpp"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>

namespace qorvex {

namespace fs = boost::filesystem;

namespace {

// Renames the staged folder over the empty one reserved under its name, and
// syncs the save folder: the save is then whole and survives a power cut.
void placeStagedFolder(const fs::path& staging, const fs::path& reserved) {
  const auto staged = staging / reserved.filename();
  if (::rename(staged.c_str(), reserved.c_str()) != 0) {
    QX_THROW(QXException("Could not write folder " + quotedInput(reserved.string()) + ": " + systemErrorText(errno), 0x8011));
  }
  ::rmdir(staging.c_str());
  if (const int error = syncFolderOf(reserved); error != 0) {
    QX_THROW(QXException("Could not write folder " + quotedInput(reserved.string()) + ": " + systemErrorText(error), 0x8011));
  }
}

// A folder number could not be reserved: what the try made goes.
[[noreturn]] void failReserving(const fs::path& staging, MadeFolders& madeFolders, const std::string& reason,
                                const fs::path& name) {
  boost::system::error_code ignored;
  fs::remove_all(staging, ignored);
  madeFolders.removeEmpty();
  QX_THROW(QXException("Could not create directory " + quotedInput(name.string()) + ". " + reason, 0x8011));
}

constexpr std::array<const char*, 5> formatNames = {"MAT", "CSV", "ZView", "SXM", "HDF5"};
// Bounds the search for a free folder number when others keep taking them.
constexpr std::uint64_t maxReserveAttempts = 100000;

struct WriterTable {
  std::mutex mutex;
  std::array<SaveWriter, 5> writers;
};

WriterTable& writerTable() {
  // Never destroyed: a thread left running at exit may still use it.
  static auto& table = *new WriterTable();
  return table;
}

void checkFormat(std::int32_t fileFormat) {
  if (fileFormat < 0 || fileFormat >= static_cast<std::int32_t>(formatNames.size())) {
    QX_THROW(QXAPIException("Invalid file format: " + std::to_string(fileFormat) + "."));
  }
}

// The N of a folder named exactly "<base>_<N>" with N a decimal of at most
// 32 bits; nothing for any other name.
std::optional<std::uint64_t> folderNumber(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '_') {
    return std::nullopt;
  }
  const char* first = name.data() + base.size() + 1;
  const char* last = name.data() + name.size();
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || *first == '+' || *first == '-') return std::nullopt;
  return value;
}

}  // namespace

SaveWriter registerSaveWriter(std::int32_t fileFormat, SaveWriter writer) {
  checkFormat(fileFormat);
  auto& table = writerTable();
  std::lock_guard lock(table.mutex);
  std::swap(table.writers[static_cast<std::size_t>(fileFormat)], writer);
  return writer;
}

SaveWriter saveWriterFor(std::int32_t fileFormat) {
  checkFormat(fileFormat);
  auto& table = writerTable();
  std::lock_guard lock(table.mutex);
  auto writer = table.writers[static_cast<std::size_t>(fileFormat)];
  if (!writer) {
    QX_THROW(QXAPIException(std::string("Saving in the ") + formatNames[static_cast<std::size_t>(fileFormat)] +
                            " format is not available in this library."));
  }
  return writer;
}

SaveInterface::SaveInterface(std::string saveSubFolder) : saveSubFolder_(std::move(saveSubFolder)) {
  registerBuiltinSaveWriters();
}

fs::path SaveInterface::saveFolder() const {
  fs::path folder(currentDirectory_);
  if (!saveSubFolder_.empty()) appendNarrowToPath(folder, saveSubFolder_);
  return folder;
}

std::string SaveInterface::safeBaseName(const std::string& fileName) {
  std::string base = fileName;
  decodeNumericEntities(base);
  escapeXml(base);
  stripPathSeparators(base);
  return base;
}

std::uint64_t SaveInterface::nextFolderIndex(const std::string& base) const {
  const auto folder = saveFolder();
  boost::system::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  std::optional<std::uint64_t> largest;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code statusError;
    if (!fs::is_directory(it->path(), statusError)) continue;
    const auto number = folderNumber(it->path().filename().string(), base);
    if (number && (!largest || *number > *largest)) largest = number;
  }
  return largest ? *largest + 1 : 0;
}

std::uint64_t SaveInterface::reserveFolder(const std::string& base, std::uint64_t from, MadeFolders& madeFolders,
                                          const fs::path& staging) const {
  const auto folder = saveFolder();
  boost::system::error_code ec;
  madeFolders.create(folder, ec);
  const auto fail = [&](const std::string& reason, const fs::path& name) {
    failReserving(staging, madeFolders, reason, name);
  };
  if (!fs::create_directory(staging, ec)) fail(ec.message(), folder / makeNumberedFolderName(base, from));
  for (std::uint64_t index = from; index < from + maxReserveAttempts; ++index) {
    const auto name = makeNumberedFolderName(base, index);
    const auto candidate = folder / name;
    if (!fs::create_directory(staging / name, ec)) fail(ec.message(), candidate);
    // Creating is the test: a folder made here belongs to this save alone.
    if (fs::create_directory(candidate, ec)) return index;
    if (ec && !fs::exists(candidate)) fail(ec.message(), candidate);
    fs::remove(staging / name, ec);
  }
  failReserving(staging, madeFolders, "No free folder number.", folder / makeNumberedFolderName(base, from));
}

void SaveInterface::save(CoreNodeTree& tree, const std::string& directory, const std::string& fileName,
                         const SaveSettings& settings, const std::string& moduleName, const DeviceType& device) {
  if (tree.empty()) {
    if (directory != currentDirectory_) makeDirectories(fs::path(directory));
    currentDirectory_ = directory;
    return;
  }
  // Known before any folder is made, so a refused save leaves nothing behind.
  const auto writer = saveWriterFor(settings.fileFormat);
  MadeFolders madeFolders;
  if (directory != currentDirectory_) {
    boost::system::error_code ec;
    madeFolders.create(fs::path(directory), ec);
    try {
      makeDirectories(fs::path(directory));  // says why a folder cannot be made or written
    } catch (...) {
      madeFolders.removeEmpty();
      throw;
    }
    currentDirectory_ = directory;
  }

  // What saves killed in this folder left goes first: their reserved
  // folders then take no number.
  removeDeadUnfinished(saveFolder());
  std::string base = safeBaseName(fileName);
  std::uint64_t index = 0;
  // The numbered folder this save reserved, when it made one: all it holds is
  // this save's, so a failure takes it back whole and its number stays free.
  std::optional<fs::path> reserved;
  // The reserved folder is filled in its namesake inside this unfinished
  // folder and renamed over it when whole: no kill leaves a part of a save
  // under the final name, nor the empty reserved folder (the next save
  // removes both once this process is gone).
  const auto staging = unfinishedPathFor(saveFolder() / base);
  const bool autosave = settings.saveMode == saveModeAutosaveContinue || settings.saveMode == saveModeAutosaveStart;
  if (autosave) {
    base += "_autosave";
    if (settings.saveMode == saveModeAutosaveStart || !hasAutosaveFolder_) {
      autosaveFolderIndex_ = reserveFolder(base, nextFolderIndex(base), madeFolders, staging);
      hasAutosaveFolder_ = true;
      reserved = saveFolder() / makeNumberedFolderName(base, autosaveFolderIndex_);
    }
    index = autosaveFolderIndex_;
  } else {
    folderIndex_ = reserveFolder(base, nextFolderIndex(base), madeFolders, staging);
    index = folderIndex_;
    reserved = saveFolder() / makeNumberedFolderName(base, index);
  }
  const auto counterBefore = fileCounter_;
  if (settings.saveMode != saveModeAutosaveContinue) fileCounter_ = 0;

  SaveTarget target{reserved ? staging : saveFolder(), saveFolder(), base, index, fileCounter_, &settings,
                    &moduleName, &device};
  try {
    if (settings.fileFormat == saveFormatMat && autosave) {
      // One MAT file per chunk.
      for (auto& part : splitByChunk(tree)) {
        target.fileCounter = fileCounter_;
        fileCounter_ += writer(part, target);
      }
    } else {
      fileCounter_ += writer(tree, target);
    }
    if (reserved) placeStagedFolder(staging, *reserved);
  } catch (...) {
    if (reserved) {
      boost::system::error_code ec;
      std::string leftovers = removeFolderNamingLeftovers(staging.string());
      fs::remove_all(*reserved, ec);
      if (autosave) hasAutosaveFolder_ = false;
      fileCounter_ = counterBefore;
      madeFolders.removeEmpty();
      if (ec) {
        leftovers = joinLeftovers(std::move(leftovers), "the folder '" + reserved->string() +
                                                            "' could not be removed (" + ec.message() + ")");
      }
      if (!leftovers.empty()) rethrowNamingLeftovers(leftovers);
    } else {
      madeFolders.removeEmpty();
    }
    currentDirectory_.clear();  // made again by the next save when it went
    throw;
  }
}

std::vector<CoreNodeTree> SaveInterface::splitByChunk(CoreNodeTree& tree) {
  std::vector<CoreNodeTree> parts;
  for (auto& [path, node] : tree) {
    for (std::size_t k = 0; node && node->chunkCount() > 0; ++k) {
      if (parts.size() <= k) parts.emplace_back();
      auto piece = node->makeEmptyCopy();
      piece->growBy(1);
      piece->setLastChunkHeader(node->lastChunkHeader());
      node->moveFirstChunkData(piece);
      parts[k][path] = std::move(piece);
    }
  }
  return parts;
}

}  // namespace qorvex
