#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"

#include "qxInterface/qxCore/nodes/qx_node.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_folder_lock.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/unfinished_file.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace qorvex {

namespace fs = boost::filesystem;

HDF5Interface::HDF5Interface(std::string directory, std::string baseName, std::uint64_t folderIndex,
                             std::string moduleName, std::string deviceTypeName, std::uint64_t chunkCounter,
                             bool autosave, std::int32_t separateFiles, const HDF5FileCreator::Clock& clock)
    : directory_(std::move(directory)),
      baseName_(std::move(baseName)),
      folderIndex_(folderIndex),
      chunkCounter_(chunkCounter),
      autosave_(autosave),
      separateFiles_(separateFiles),
      creator_(std::make_shared<HDF5FileCreator>(directory_, baseName_, folderIndex, baseName_,
                                                 separateFiles != 0 ? chunkCounter : 0, moduleName, deviceTypeName,
                                                 clock)) {}

std::shared_ptr<ChunkIndexTable> HDF5Interface::indexChunks(CoreNodeTree& nodes, std::string& notSaved) const {
  std::map<std::string, CollectedChunks> collected;
  for (auto& [path, node] : nodes) {
    if (!node) continue;
    HDF5CoreNodeVisitor visitor(path, nullptr);
    visitor.collectOnly = true;
    node->accept(visitor);
    collected.merge(visitor.collected);
    if (visitor.skippedKind != nullptr && !node->allChunksEmpty()) {
      notSaved += (notSaved.empty() ? "" : ", ") + path + " (" + visitor.skippedKind + ")";
    }
  }
  // Module chunks are keyed by (created timestamp, occurrence of that
  // timestamp within the node), so equal timestamps in one node keep
  // chunks apart while the same timestamp across nodes shares an index.
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  std::map<std::string, std::vector<Key>> keys;
  std::vector<Key> order;
  for (const auto& [path, chunks] : collected) {
    if (!chunks.module) continue;
    std::map<std::uint64_t, std::uint64_t> seen;
    auto& list = keys[path];
    for (const auto timestamp : chunks.createdTimestamps) list.emplace_back(timestamp, seen[timestamp]++);
    order.insert(order.end(), list.begin(), list.end());
  }
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());

  auto table = std::make_shared<ChunkIndexTable>();
  for (const auto& [path, chunks] : collected) {
    auto& indices = (*table)[path];
    if (chunks.module) {
      for (const auto& key : keys[path]) {
        indices.push_back(static_cast<std::uint64_t>(std::lower_bound(order.begin(), order.end(), key) - order.begin()));
      }
    } else {
      for (std::uint64_t k = 0; k < chunks.chunkCount; ++k) indices.push_back(k);
    }
  }
  return table;
}

void HDF5Interface::writeChunkIndex(CoreNodeTree& nodes, const std::shared_ptr<ChunkIndexTable>& indices,
                                    std::uint64_t i) {
  auto& creator = *creator_;
  boost::system::error_code ec;
  creator.setFolderIndex(folderIndex_);
  auto path = creator.currentFilePath();
  if (separateFiles_ != 0) {
    // Every chunk index gets a file of its own: existing files are passed over.
    while (fs::exists(creator.writtenPath(path), ec)) {
      ++creator.fileNumber;
      path = creator.currentFilePath();
    }
  } else {
    while (fs::exists(creator.writtenPath(path), ec) && fs::file_size(creator.writtenPath(path), ec) > maxFileSize &&
           !ec) {
      ++creator.fileNumber;
      path = creator.currentFilePath();
    }
  }
  creator.numberedGroups = separateFiles_ == 0;
  creator.openFile(path);
  for (auto& [nodePath, node] : nodes) {
    if (!node) continue;
    HDF5CoreNodeVisitor visitor(nodePath, creator_);
    visitor.chunkIndices = indices;
    visitor.chunkIndex = i;
    visitor.groupNumber = i + chunkCounter_;
    node->accept(visitor);
    if (creator.writeFailed()) break;  // closeFile reports it
  }
  creator.closeFile();
  if (autosave_ && separateFiles_ != 0) ++creator.fileNumber;
}

std::uint64_t HDF5Interface::save(CoreNodeTree& nodes) {
  std::string notSaved;
  const auto indices = indexChunks(nodes, notSaved);
  std::uint64_t count = 0;
  for (const auto& [path, list] : *indices) {
    for (const auto index : list) count = std::max(count, index + 1);
  }
  // A save that writes nothing must not pass for one that did.
  if (count == 0 && !notSaved.empty()) {
    QX_THROW(QXException("HDF5 export wrote no file to " + directory_ + ": the data of " + notSaved +
                         " has no HDF5 form (an HDF5 file holds no vector data)."));
  }
  if (count == 0) return 0;

  // Another save of this process into the folder finishes first: this one
  // then finds its files made and adds to them, as a later save would.
  const detail::Hdf5FolderLock folderLock(folderPath().string());
  auto& creator = *creator_;
  creator.beginSave();
  detail::Hdf5ErrorPrintingOff quiet;
  try {
    creator.ensureFolder();
    removeDeadUnfinished(folderPath());
    for (std::uint64_t i = 0; i < count; ++i) writeChunkIndex(nodes, indices, i);
    creator.finishSave();
  } catch (...) {
    // Whatever failed (a reopen, a probe, a write, a close), the files this
    // save made hold part of it: none stays under its final name.
    rethrowNamingLeftovers(creator.abandonSave());
  }
  return count;
}

fs::path HDF5Interface::folderPath() const {
  return fs::path(directory_) / makeNumberedFolderName(baseName_, folderIndex_);
}

std::uint64_t HDF5Interface::folderSize() const {
  const auto folder = folderPath();
  std::uint64_t total = 0;
  boost::system::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code statusError;
    if (!fs::is_directory(it->path(), statusError)) total += fs::file_size(it->path(), statusError);
  }
  return total;
}

}  // namespace qorvex
