#pragma once
// Writes one MAT level-5 file per call from a module's result tree:
// directory/base_NNN/base_NNNNN.mat, the 128-byte header, then the
// top-level variables. The tree is converted before the file is created;
// a file that cannot be written raises QXException with its path and the
// system error, is removed, and leaves the counters as they were.
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace qorvex {

class MATBase;

class MATInterface {
public:
  static constexpr std::size_t kMaxPathUnits = 260;

  MATInterface(std::string directory, std::string baseName, std::uint64_t folderIndex, std::uint64_t fileCounter);

  // A new index restarts the file counter and the byte total.
  void setFolderIndex(std::uint64_t index);
  // Writes one file and returns 1, the number of files written.
  std::uint64_t save(const CoreNodeTree& tree);

  std::string folderPath() const;
  std::string filePath() const;

  std::string directory;
  std::string baseName;
  std::uint64_t folderIndex;
  std::uint64_t fileCounter;
  std::uint64_t totalBytes = 0;
  std::uint64_t lastTotal = 0;
};

// The 128-byte file header.
void writeMatFileHeader(std::ostream& out);
// Names of nested arrays cleared, byte counts set; refuses (QXException, "too
// large for a MAT level-5 file") a top-level variable of 4 GiB or more.
void prepareMatTree(MATBase& root);

}  // namespace qorvex
