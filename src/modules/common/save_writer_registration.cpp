#include "modules/common/save_writer_registration.hpp"

#include "modules/common/save_interface.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_interface.hpp"
#include "qxInterface/qxCore/save/sxm/sxm_file.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"

#include <cstdlib>
#include <mutex>

namespace qorvex {

namespace {

bool isAutosave(const SaveTarget& target) {
  const auto mode = target.settings->saveMode;
  return mode == saveModeAutosaveContinue || mode == saveModeAutosaveStart;
}

std::uint64_t saveCsv(CoreNodeTree& tree, const SaveTarget& target) {
  CSVInterface csv(target.folder.string(), target.baseName, target.folderIndex, target.fileCounter,
                   target.settings->csvSeparator, false);
  const auto chunks = csv.write(tree, target.settings->csvLocale);
  csv.finish();
  return chunks;
}

std::uint64_t saveZView(CoreNodeTree& tree, const SaveTarget& target) {
  ZViewInterface zview(target.folder.string(), target.baseName, target.folderIndex, !isAutosave(target),
                       zviewTemplateDirectory());
  zview.shownDirectory = target.finalFolder.string();
  return zview.save(tree);
}

std::uint64_t saveMat(CoreNodeTree& tree, const SaveTarget& target) {
  MATInterface mat(target.folder.string(), target.baseName, target.folderIndex, target.fileCounter);
  return mat.save(tree);
}

std::uint64_t saveSxm(CoreNodeTree& tree, const SaveTarget& target) {
  SxmInterface sxm(target.folder.string(), target.baseName, target.folderIndex, target.fileCounter);
  sxm.shownDirectory = target.finalFolder.string();
  return sxm.save(tree);
}

std::uint64_t saveHdf5(CoreNodeTree& tree, const SaveTarget& target) {
  HDF5Interface hdf5(target.folder.string(), target.baseName, target.folderIndex,
                     target.moduleName ? *target.moduleName : std::string(),
                     target.device ? target.device->typeName() : std::string(), target.fileCounter,
                     isAutosave(target), target.settings->separateFiles);
  return hdf5.save(tree);
}

}  // namespace

boost::filesystem::path zviewTemplateDirectory() {
  const char* folder = std::getenv("QORVEX_SAVE_TEMPLATE_DIR");
  return folder != nullptr && *folder != '\0' ? boost::filesystem::path(folder) : saveTemplateDirectory();
}

void registerBuiltinSaveWriters() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerSaveWriter(saveFormatMat, saveMat);
    registerSaveWriter(saveFormatCsv, saveCsv);
    registerSaveWriter(saveFormatZView, saveZView);
    registerSaveWriter(saveFormatSxm, saveSxm);
    registerSaveWriter(saveFormatHdf5, saveHdf5);
  });
}

}  // namespace qorvex
