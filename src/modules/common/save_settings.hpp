#pragma once
// What travels from a module to the file writers: the settings of one save
// and the queued request with its own copy of the results.
#include "device/types/device_type.hpp"
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

#include <cstdint>
#include <string>

namespace qorvex {

enum SaveFileFormat : std::int32_t {
  saveFormatMat = 0,
  saveFormatCsv = 1,
  saveFormatZView = 2,
  saveFormatSxm = 3,
  saveFormatHdf5 = 4,
};

enum SaveMode : std::int32_t {
  saveModeWhole = 0,            // whole result into a new numbered folder
  saveModeSelected = 1,         // chunks with status bit 0 set, new numbered folder
  saveModeAutosaveContinue = 2, // chunks newer than the last saved ones, current autosave folder
  saveModeAutosaveStart = 3,    // all chunks, new numbered autosave folder
};

struct SaveSettings {
  std::int32_t fileFormat = saveFormatMat;
  std::string csvSeparator = ";";
  std::string csvLocale = "C";
  std::string directory;
  std::int32_t saveMode = saveModeWhole;
  std::int32_t separateFiles = 0;  // HDF5: 1 writes every chunk index into a file of its own
};

struct SaveRequest {
  std::string fileName;
  SaveSettings settings;
  CoreNodeTree tree;
  std::string moduleName;
  DeviceType device;
  // Asked for by the user (save/save, save on read, a module's save call):
  // written even when the saver stops, never dropped for the queue limit.
  bool requestedByUser = false;
};

}  // namespace qorvex
