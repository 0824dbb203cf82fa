#include "qxInterface/qxCore/save/hdf5/hdf5_file_creator.hpp"

#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_append_copy.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_signature_probe.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

namespace qorvex {

namespace {

constexpr const char* kNodeTypeAttribute = "nodetype";
constexpr const char* kTimebaseAttribute = "timebase";

std::string creationDate(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64] = {};
  if (asctime_r(&local, text) == nullptr) return {};
  std::string date(text);
  std::erase(date, '\n');
  return date;
}

void writeStringAttribute(hid_t object, const std::string& name, const std::string& value, const std::string& path) {
  using detail::checkId;
  auto type = detail::makeDatatype<std::string>();
  detail::Hdf5Handle space(checkId(H5Screate(H5S_SCALAR), "H5Screate", path), H5Sclose);
  detail::Hdf5Handle attribute(
      checkId(H5Acreate2(object, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), "H5Acreate2",
              path + "@" + name),
      H5Aclose);
  const char* text = value.c_str();
  detail::checkStatus(H5Awrite(attribute.get(), type.get(), &text), "H5Awrite", path + "@" + name);
}

void writeDoubleAttribute(hid_t object, const std::string& name, double value, const std::string& path) {
  using detail::checkId;
  detail::Hdf5Handle space(checkId(H5Screate(H5S_SCALAR), "H5Screate", path), H5Sclose);
  detail::Hdf5Handle attribute(
      checkId(H5Acreate2(object, name.c_str(), H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT, H5P_DEFAULT),
              "H5Acreate2", path + "@" + name),
      H5Aclose);
  detail::checkStatus(H5Awrite(attribute.get(), H5T_NATIVE_DOUBLE, &value), "H5Awrite", path + "@" + name);
}

}  // namespace

HDF5FileCreator::HDF5FileCreator(std::string directory, std::string baseName, std::uint64_t folderIndex,
                                 std::string fileStem, std::uint64_t firstFileNumber, const std::string& moduleName,
                                 const std::string& deviceTypeName, const Clock& clock)
    : SaveFileBase("", directory, baseName, "h5"), fileStem(std::move(fileStem)), fileNumber(firstFileNumber) {
  setFolderIndex(folderIndex);
  rootAttributes = {
      {"module", moduleName},
      {"devicetype", deviceTypeName},
      {"author", "file created by Tessra, Quendal"},
      {"file creation date", creationDate(clock())},
      {"Tessra Release", "23.02"},
      {"Tessra Version", "23.02.41338"},
      {"Tessra HDF5 Version", "1.0"},
  };
}

HDF5FileCreator::~HDF5FileCreator() = default;

std::string HDF5FileCreator::currentFilePath() const {
  return directory + "/" + makeNumberedFolderName(baseName, folderIndex) + "/" +
         makeNumberedFileName(fileStem, fileNumber, "h5");
}

void HDF5FileCreator::openFile(const std::string& path) {
  file_.reset();
  ensuredGroup_.clear();
  writeFailure_ = {};
  const auto access = detail::makeGuardedFileAccess(&writeFailure_);
  if (const auto written = writtenFiles_.find(path); written != writtenFiles_.end()) {
    // This save's own file (new, or its copy of an earlier one): reopened.
    file_ = detail::Hdf5Handle(
        detail::checkId(H5Fopen(written->second.c_str(), H5F_ACC_RDWR, access.get()), "H5Fopen", path), H5Fclose);
  } else {
    boost::system::error_code ec;
    const bool exists = boost::filesystem::exists(path, ec);
    // A probe that fails (the file cannot be opened, read or closed) is no
    // answer: taking it for "not HDF5" would send the save on to an exclusive
    // create that only reports the file exists, losing the real cause.
    const bool isHdf5 = exists && boost::filesystem::is_regular_file(path, ec) && detail::hasHdf5Signature(path);
    H5Eclear2(H5E_DEFAULT);
    if (isHdf5) {
      // An earlier save's file is added to in a copy (see hdf5_append_copy.hpp).
      const auto copy = detail::copyBeside(path);
      writtenFiles_[path] = copy;
      file_ = detail::Hdf5Handle(detail::checkId(H5Fopen(copy.c_str(), H5F_ACC_RDWR, access.get()), "H5Fopen", path),
                                 H5Fclose);
    } else if (exists) {
      // Exclusive: a file of another kind at the path is refused, not replaced.
      file_ = detail::Hdf5Handle(
          detail::checkId(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, access.get()), "H5Fcreate", path),
          H5Fclose);
    } else {
      // A new file is written beside and takes its name when the save is whole.
      const auto beside = unfinishedPathFor(path).string();
      file_ = detail::Hdf5Handle(
          detail::checkId(H5Fcreate(beside.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, access.get()), "H5Fcreate", path),
          H5Fclose);
      writtenFiles_[path] = beside;
      madeFiles_.insert(path);
    }
  }
  openPath_ = path;
  createdFile_ = madeFiles_.count(path) != 0;
}

void HDF5FileCreator::closeFile() {
  file_.close(openPath_);
  if (!writeFailure_.failed()) return;
  // A file made by this save holds nothing whole: remove it. A file this
  // save added to may still hold earlier results: keep it, and say so.
  std::string reason = writeFailure_.reason;
  if (const auto written = writtenFiles_.find(openPath_); written != writtenFiles_.end()) {
    const bool removed = ::unlink(written->second.c_str()) == 0 || errno == ENOENT;
    if (createdFile_) {
      reason += removed ? "; the incomplete file was removed"
                        : "; the incomplete file '" + written->second + "' could not be removed (" +
                              systemErrorText(errno) + ")";
      madeFiles_.erase(openPath_);
    } else {
      reason += "; the file was left as the earlier saves wrote it";
    }
    writtenFiles_.erase(written);
  }
  const auto failure = std::exchange(writeFailure_, {});
  QX_THROW(Hdf5Exception(failure.call, openPath_, reason));
}

std::string HDF5FileCreator::abandonSave() noexcept {
  file_.reset();
  writeFailure_ = {};
  ensuredGroup_.clear();
  std::string leftovers;
  // New files already placed by a finish that failed later go too: a failed save leaves none.
  for (const auto& path : placedFiles_) {
    const FileUndo made{FileUndo::Action::remove, path};
    leftovers = joinLeftovers(std::move(leftovers), made.leftover(made.apply()));
  }
  placedFiles_.clear();
  madeFiles_.clear();
  for (const auto& [path, written] : writtenFiles_) {
    const FileUndo made{FileUndo::Action::remove, written};
    leftovers = joinLeftovers(std::move(leftovers), made.leftover(made.apply()));
  }
  writtenFiles_.clear();
  removeMadeFolders();
  return leftovers;
}

void HDF5FileCreator::finishSave() {
  file_.close(openPath_);
  placedFiles_.clear();
  while (!writtenFiles_.empty()) {
    const auto [path, written] = *writtenFiles_.begin();
    writtenFiles_.erase(writtenFiles_.begin());
    if (madeFiles_.count(path) != 0) {
      detail::placeNewFile(written, path);
      placedFiles_.insert(path);
    } else {
      detail::replaceWithCopy(written, path);
    }
  }
  placedFiles_.clear();
  madeFiles_.clear();  // in place: a later save adds to them as to any earlier file
}

bool HDF5FileCreator::linkExists(const std::string& path) const { return detail::linkExists(file_.get(), path); }

bool HDF5FileCreator::memberExists(const std::string& path) const {
  return detail::checkTri(H5Lexists(file_.get(), path.c_str(), H5P_DEFAULT), "H5Lexists", path);
}

void HDF5FileCreator::ensureGroup(const std::string& groupPath) {
  if (groupPath == ensuredGroup_) return;
  if (linkExists(groupPath)) {
    ensuredGroup_ = groupPath;
    return;
  }
  detail::Hdf5Handle links(detail::checkId(H5Pcreate(H5P_LINK_CREATE), "H5Pcreate", groupPath), H5Pclose);
  detail::checkStatus(H5Pset_create_intermediate_group(links.get(), 1), "H5Pset_create_intermediate_group",
                      groupPath);
  detail::Hdf5Handle group(
      detail::checkId(H5Gcreate2(file_.get(), groupPath.c_str(), links.get(), H5P_DEFAULT, H5P_DEFAULT), "H5Gcreate2",
                      groupPath),
      H5Gclose);
  ensuredGroup_ = groupPath;
}

void HDF5FileCreator::writeNodeAttributes(const std::string& groupPath, const std::string& typeName, double timebase) {
  detail::Hdf5Handle group(
      detail::checkId(H5Gopen2(file_.get(), groupPath.c_str(), H5P_DEFAULT), "H5Gopen2", groupPath), H5Gclose);
  if (typeName.empty()) return;
  if (detail::checkTri(H5Aexists(group.get(), kNodeTypeAttribute), "H5Aexists", groupPath)) return;
  writeStringAttribute(group.get(), kNodeTypeAttribute, typeName, groupPath);
  writeDoubleAttribute(group.get(), kTimebaseAttribute, timebase, groupPath);
}

void HDF5FileCreator::writeRootAttributes() {
  detail::Hdf5Handle root(detail::checkId(H5Gopen2(file_.get(), "/", H5P_DEFAULT), "H5Gopen2", "/"), H5Gclose);
  for (const auto& [name, value] : rootAttributes) {
    if (detail::checkTri(H5Aexists(root.get(), name.c_str()), "H5Aexists", "/")) continue;
    writeStringAttribute(root.get(), name, value, "/");
  }
}

}  // namespace qorvex
