#pragma once
// The writer of one HDF5 result file: opens and closes the file of the
// current chunk index, writes column maps as extendible datasets (raw nodes,
// appended chunk after chunk) or fixed datasets and grid matrices (module
// results), the "chunkheader" and "sweeperheader" records and the group and
// root attributes.
#include "qxInterface/qxCore/save/common/save_file_base.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_guarded_driver.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_value_types.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace qorvex {

struct ChunkHeader;
struct SampleLossState;
class CoreSweeperWave;

namespace detail {

// The grid a module chunk's values fill row after row (header gridrows and
// gridcols); rows 0 or 1 means no grid.
struct GridShape {
  std::uint64_t rows = 1;
  std::uint64_t cols = 0;
};

// Chunk size of an extendible column whose first block has n values.
std::uint64_t extendibleChunkSize(std::uint64_t n) noexcept;
// The matrix a fixed column of n values becomes, or rows 0 when it stays
// rank 1: n = rows x cols, or a positive multiple of rows when cols is 0.
GridShape fixedColumnShape(std::uint64_t n, const GridShape& grid) noexcept;

}  // namespace detail

class HDF5FileCreator : public SaveFileBase {
public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  HDF5FileCreator(std::string directory, std::string baseName, std::uint64_t folderIndex, std::string fileStem,
                  std::uint64_t firstFileNumber, const std::string& moduleName, const std::string& deviceTypeName,
                  const Clock& clock = std::chrono::system_clock::now);
  ~HDF5FileCreator();

  // directory / base_NNN / stem_NNNNN.h5 of the current number.
  std::string currentFilePath() const;
  // Opens the file read-write when it is an HDF5 file (in a copy), else
  // creates it under an unfinished name (never replacing another file). A
  // file this save made or copied earlier is reopened.
  void openFile(const std::string& path);
  // Closes the file; raises when HDF5 cannot finish it or a write to the
  // disk failed (a file this save created is then removed).
  void closeFile();
  // Starts a save: files made by earlier saves are no longer this save's.
  void beginSave() {
    madeFiles_.clear();
    beginFolderUse();
  }
  // The file the save writes for `path`: its copy when it adds to an earlier
  // one, its unfinished name when it is new.
  std::string writtenPath(const std::string& path) const {
    const auto written = writtenFiles_.find(path);
    return written == writtenFiles_.end() ? path : written->second;
  }
  // The save is whole: its new files take their names, the copies of
  // earlier files it added to replace them, each synced with its folder.
  // Raises when one cannot (that file then stays as it was).
  void finishSave();
  // A save failed: closes the file without finishing it and removes every
  // file this save made, whole ones included, so a failed save leaves none.
  // Returns what could not be removed ("" when all went).
  std::string abandonSave() noexcept;
  // A write to the disk failed: nothing more reaches the file.
  bool writeFailed() const noexcept { return writeFailure_.failed(); }
  bool isOpen() const noexcept { return static_cast<bool>(file_); }
  hid_t file() const noexcept { return file_.get(); }

  // Writes every column of the map into the group (made with its parents
  // when missing): appended to or creating extendible datasets when
  // appendMode, else fixed datasets shaped by `grid`.
  template <typename V>
  void writeColumnMap(const std::string& groupPath, const detail::ColumnMap<V>& columns, const detail::GridShape& grid);

  // The group's "chunkheader" record unless it has one.
  void writeChunkHeader(const ChunkHeader& header, const SampleLossState& chunk, const std::string& groupPath);
  // The group's "sweeperheader" record unless it has one.
  void writeSweeperHeader(const CoreSweeperWave& wave, const std::string& groupPath);
  // "nodetype" and "timebase" when the type name is set and the group has no "nodetype".
  void writeNodeAttributes(const std::string& groupPath, const std::string& typeName, double timebase);
  // Every root attribute the file lacks.
  void writeRootAttributes();
  bool linkExists(const std::string& path) const;
  // Whether a link exists in a group known to exist (one lookup, not one a level).
  bool memberExists(const std::string& path) const;
  void ensureGroup(const std::string& groupPath);

  std::string fileStem;
  std::uint64_t fileNumber = 0;
  bool appendMode = false;
  bool numberedGroups = true;
  std::map<std::string, std::string> rootAttributes;

private:
  std::string openPath_;
  bool createdFile_ = false;
  // Files this save made: a later chunk index reopening one still writes
  // into a file that held nothing before this save.
  std::set<std::string> madeFiles_;
  // Final path -> the file written for it until the save is whole: the
  // unfinished new file, or the copy of an earlier save's file it adds to.
  std::map<std::string, std::string> writtenFiles_;
  // New files a finish placed under their names before a later one failed.
  std::set<std::string> placedFiles_;
  // The group ensured last in the open file: every value type of a chunk
  // writes there, and it is not looked up level by level each time.
  std::string ensuredGroup_;
  // Declared before the file: its driver writes here until the file closes.
  detail::GuardedFileFailure writeFailure_;
  detail::Hdf5Handle file_;
};

}  // namespace qorvex
