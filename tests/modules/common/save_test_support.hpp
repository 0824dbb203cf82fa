#pragma once
// Helpers of the save tests: result trees and a recording writer.
#include "modules/common/save_interface.hpp"
#include "modules/common/save_writer_registration.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace qorvex::test {

// A double node of `chunks` chunks whose chunk i was created at time i + 1.
inline std::shared_ptr<QxNode> doubleNode(std::size_t chunks) {
  auto node = std::make_shared<qxData<CoreDouble>>(false);
  for (std::size_t i = 0; i < chunks; ++i) {
    node->growBy(1);
    node->lastDataChunk().data.push_back(CoreDouble{i + 1, static_cast<double>(i)});
    node->lastChunkHeader()->createdtimestamp = i + 1;
  }
  return node;
}

struct WrittenSave {
  std::string folder;
  std::string base;
  std::uint64_t index;
  std::uint64_t counter;
  std::vector<std::string> paths;
};

// Leaves a format without a writer for the life of the object (the library's
// own writers are registered first, so none comes back meanwhile).
class WithoutWriter {
public:
  explicit WithoutWriter(std::int32_t format) : format_(format) {
    registerBuiltinSaveWriters();
    previous_ = registerSaveWriter(format, SaveWriter());
  }
  ~WithoutWriter() { registerSaveWriter(format_, previous_); }
  WithoutWriter(const WithoutWriter&) = delete;
  WithoutWriter& operator=(const WithoutWriter&) = delete;

private:
  std::int32_t format_;
  SaveWriter previous_;
};

// Registers a writer for a format for the life of the object, in place of
// the library's: it records each call and writes one marker file into
// "<base>_<NNN>".
class RecordingWriter {
public:
  explicit RecordingWriter(std::int32_t format) : format_(format) {
    // The library's own writers first, or their one-time registration on the
    // first save would replace this one.
    registerBuiltinSaveWriters();
    previous_ = registerSaveWriter(format, [this](CoreNodeTree& tree, const SaveTarget& target) {
      WrittenSave save{target.folder.string(), target.baseName, target.folderIndex, target.fileCounter, {}};
      for (const auto& [path, node] : tree) save.paths.push_back(path);
      const auto folder = target.folder / makeNumberedFolderName(target.baseName, target.folderIndex);
      std::ofstream((folder / ("file_" + std::to_string(target.fileCounter))).string()) << "x";
      std::lock_guard lock(mutex);
      saves.push_back(save);
      return std::uint64_t{1};
    });
  }
  ~RecordingWriter() { registerSaveWriter(format_, previous_); }
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  std::vector<WrittenSave> taken() {
    std::lock_guard lock(mutex);
    return saves;
  }

  std::mutex mutex;
  std::vector<WrittenSave> saves;

private:
  std::int32_t format_;
  SaveWriter previous_;
};

}  // namespace qorvex::test
