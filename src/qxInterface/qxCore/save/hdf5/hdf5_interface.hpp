#pragma once
// Writes a result tree into HDF5 files: directory / base_NNN / base_NNNNN.h5,
// one group "/NNN" + node path per chunk index and node. Chunks of module
// nodes are matched across nodes by their created timestamp (the k-th chunk
// of a node with a timestamp by (timestamp, k)); chunk k of a raw node goes
// to index k. The file is opened and closed once per chunk index.
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_file_creator.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_node_visitor.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {

class HDF5Interface {
public:
  static constexpr std::uint64_t kMaxFileSize = 1000000000;

  HDF5Interface(std::string directory, std::string baseName, std::uint64_t folderIndex, std::string moduleName,
                std::string deviceTypeName, std::uint64_t chunkCounter, bool autosave, std::int32_t separateFiles,
                const HDF5FileCreator::Clock& clock = std::chrono::system_clock::now);

  // Returns the number of chunk indices written; 0 when no node holds a chunk.
  std::uint64_t save(CoreNodeTree& nodes);
  // Bytes of every file below directory / base_NNN.
  std::uint64_t folderSize() const;

  // A file larger than this is not written to again.
  std::uint64_t maxFileSize = kMaxFileSize;

private:
  // directory / base_NNN
  boost::filesystem::path folderPath() const;
  // `notSaved` gets the nodes of data HDF5 files cannot hold, with the kind.
  std::shared_ptr<ChunkIndexTable> indexChunks(CoreNodeTree& nodes, std::string& notSaved) const;
  // Opens the file of chunk index i, writes every node's chunk of it, closes.
  void writeChunkIndex(CoreNodeTree& nodes, const std::shared_ptr<ChunkIndexTable>& indices, std::uint64_t i);

  std::string directory_;
  std::string baseName_;
  std::uint64_t folderIndex_;
  std::uint64_t chunkCounter_;
  bool autosave_;
  std::int32_t separateFiles_;
  std::shared_ptr<HDF5FileCreator> creator_;
};

}  // namespace qorvex
