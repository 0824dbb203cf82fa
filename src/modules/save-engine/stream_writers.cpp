#include "modules/save-engine/stream_writers.hpp"

#include "device/types/device_type.hpp"
#include "modules/common/save_interface.hpp"
#include "modules/common/save_writer_registration.hpp"
#include "qxInterface/qxCore/save/common/made_folders.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "utils/filesystem/qx_folder.hpp"

#include <boost/filesystem/operations.hpp>

namespace qorvex {

namespace fs = boost::filesystem;

namespace {

std::uint64_t folderBytes(const fs::path& folder) {
  boost::system::error_code ec;
  std::uint64_t total = 0;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    boost::system::error_code sizeError;
    if (!fs::is_regular_file(it->path(), sizeError)) continue;
    const auto size = fs::file_size(it->path(), sizeError);
    if (!sizeError) total += size;
  }
  return total;
}

}  // namespace

StreamWriters::StreamWriters(const std::string& directory)
    : directory_(directory),
      csv_(directory, kBaseName, 0, 0, "", false),
      zview_(directory, kBaseName, 0, false, zviewTemplateDirectory()) {
  registerBuiltinSaveWriters();
}

void StreamWriters::setDirectory(const std::string& directory) {
  directory_ = directory;
  csv_.directory = directory;
  zview_.setDirectory(directory);
}

fs::path StreamWriters::streamFolder(std::uint64_t streamIndex) const {
  return fs::path(directory_) / makeNumberedFolderName(kBaseName, streamIndex);
}

std::uint64_t StreamWriters::write(CoreNodeTree& tree, const SaveSettings& settings, std::uint64_t streamIndex) {
  const auto format = settings.fileFormat;
  if (format == saveFormatSxm || format < saveFormatMat || format > saveFormatHdf5) return 0;
  // The stream folder this pass makes is the pass's: it goes again when the
  // pass fails and leaves it empty.
  MadeFolders made;
  boost::system::error_code ec;
  made.create(streamFolder(streamIndex), ec);
  try {
    makeDirectories(streamFolder(streamIndex));
    switch (format) {
      case saveFormatCsv: {
        csv_.setFolderIndex(streamIndex);
        if (!csvOpen_) csvFolders_ = MadeFolders();
        csvOpen_ = true;
        csvFolders_.add(made);
        csv_.write(tree, settings.csvLocale);
        return csv_.savedBytes();
      }
      case saveFormatZView:
        zview_.setFolderIndex(streamIndex);
        zview_.save(tree);
        return zview_.savedBytes();
      default:
        return writeRegistered(tree, settings, streamIndex);
    }
  } catch (...) {
    made.removeEmpty();
    throw;
  }
}

std::uint64_t StreamWriters::writeRegistered(CoreNodeTree& tree, const SaveSettings& settings,
                                             std::uint64_t streamIndex) {
  const auto writer = saveWriterFor(settings.fileFormat);
  if (streamIndex != registeredStream_ || settings.fileFormat != registeredFormat_) {
    registeredStream_ = streamIndex;
    registeredFormat_ = settings.fileFormat;
    registeredFileCounter_ = 0;
  }
  // Never destroyed: a thread left running at exit may still read them.
  static const auto& moduleName = *new std::string();
  static const auto& device = *new DeviceType();
  SaveTarget target;
  target.folder = fs::path(directory_);
  target.baseName = kBaseName;
  target.folderIndex = streamIndex;
  target.fileCounter = registeredFileCounter_;
  target.settings = &settings;
  target.moduleName = &moduleName;
  target.device = &device;
  registeredFileCounter_ += writer(tree, target);
  return folderBytes(streamFolder(streamIndex));
}

void StreamWriters::finishCsv() {
  if (!csvOpen_) return;
  csvOpen_ = false;
  try {
    csv_.finish();
  } catch (...) {
    csvFolders_.removeEmpty();  // the stream's files went with its structure
    throw;
  }
  csvFolders_.forget();
}

}  // namespace qorvex
