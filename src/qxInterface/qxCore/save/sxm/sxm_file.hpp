#pragma once
// SXM scan-image export of grid data: a text header, then per channel a
// forward and a backward image of big-endian 32-bit floats, each exactly
// gridcols x gridrows values (readers take the size from the header).
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/save/common/save_file_base.hpp"
#include "qxInterface/qxCore/save/common/save_template.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex {

struct ChunkHeader;

std::string_view sxmTemplateText();

namespace detail {

struct SxmChannel {
  const char* name;
  const char* unit;
};

class SxmFile : public SaveFileBase {
public:
  SxmFile(std::string nodePath, std::string directory, std::string baseName);

  // Writes one chunk's file: `values[k]` holds channel k's values in sample
  // order (already split into forward and backward when bidirectional).
  void writeChunk(const ChunkHeader& header, const std::vector<SxmChannel>& channels,
                  std::vector<std::vector<float>>& images);

  SaveTemplate saveTemplate;
  std::int64_t channelNumber = 0;

private:
  std::string expandHeader(const ChunkHeader& header) const;
};

}  // namespace detail

class SxmInterface {
public:
  SxmInterface(std::string directory, std::string baseName, std::uint64_t folderIndex, std::uint64_t firstFileNumber);
  std::uint64_t save(CoreNodeTree& tree);
  // Where the files will be when the save is whole, when not in the directory (see SaveFileBase).
  std::string shownDirectory;

private:
  std::string directory_;
  std::string baseName_;
  std::uint64_t folderIndex_;
  std::uint64_t firstFileNumber_;
  std::map<std::string, std::shared_ptr<detail::SxmFile>> files_;
};

// The images of one chunk put to the size the header gives: rows reversed in
// the backward images (complete rows only), each image padded with NaN or
// cut to cols x rows. Returns true when an image had to be padded or cut.
bool fitSxmImages(std::vector<std::vector<float>>& images, std::uint32_t cols, std::uint32_t rows,
                  bool reverseBackward);

}  // namespace qorvex
