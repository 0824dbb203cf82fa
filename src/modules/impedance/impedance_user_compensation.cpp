// The instrument's user compensation saved to and loaded from ".cal" files,
// which hold its calibration JSON text.
#include "modules/impedance/impedance_module.hpp"

#include "logging/logger.hpp"
#include "modules/impedance/calib_binary_image.hpp"
#include "modules/impedance/calib_file_writer.hpp"
#include "modules/impedance/calib_text_assembly.hpp"
#include "modules/impedance/calib_trace_json.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/filesystem/user_file.hpp"
#include "utils/node_path.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/xml_text.hpp"

#include <boost/filesystem.hpp>


#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qorvex {

namespace {

namespace fs = boost::filesystem;

}  // namespace

bool ImpedanceModule::readUserCompensationText(std::string& text) {
  const NodePath node(devicePath("system/impedance/calib/user/data"));
  ClientSession& session = getSession();
  session.subscribe(node);
  session.getAsPollData(node);
  bool complete = false;
  try {
    complete = assembleCalibText([&session](QXEvent& event) { session.pollEventRaw(event, 500); }, text);
  } catch (...) {
    session.unsubscribe(node);
    throw;
  }
  session.unsubscribe(node);
  return complete;
}

bool ImpedanceModule::saveUserCompensation() {
  messages_.clear();
  const auto fail = [this](bool error, const std::string& text) {
    if (error) QX_LOG(error) << text;
    else QX_LOG(status) << text;
    addMessage(2, text);
    return false;
  };
  if (readInt("system/impedance/calib/user/valid") == 0) return fail(false, "No valid user compensation found.");
  std::string name;
  fs::path full;
  std::string text;
  {
    std::lock_guard lock(moduleStateMutex());
    const std::string filename = filenameParam_->getString();
    if (filename.empty()) return fail(false, "Filename cannot be empty. Will not save user compensation.");
    name = filename + ".cal";
    escapeXml(name);
    stripPathSeparators(name);
    full = fs::path(pathParam_->getString()) / name;
    if (!readUserCompensationText(text))
      return fail(true, "Cannot read compensation data. Failed to save compensation data.");
  }
  if (const auto failure = writeCalibFile(full, name, text); !failure.empty()) {
    return fail(true, failure + ". Failed to save compensation data.");
  }
  const std::string done = "Successfully saved user compensation as " + quotedInput(name) + ".";
  QX_LOG(status) << done;
  addMessage(0, done);
  return true;
}

bool ImpedanceModule::loadUserCompensation() {
  messages_.clear();
  const auto fail = [this](bool error, const std::string& text) {
    if (error) QX_LOG(error) << text;
    else QX_LOG(status) << text;
    addMessage(2, text);
    return false;
  };
  std::string filename;
  std::string folder;
  {
    std::lock_guard lock(moduleStateMutex());
    filename = filenameParam_->getString();
    folder = pathParam_->getString();
  }
  if (filename.empty()) return fail(false, "Please choose a file to load a user compensation.");
  const std::string name = filename + ".cal";
  const fs::path full = fs::path(folder) / name;
  boost::system::error_code ec;
  if (!fs::exists(fs::symlink_status(full, ec))) return fail(false, "File " + quotedInput(name) + " does not exist.");
  const std::string head = "Failed to load user compensation " + quotedInput(name) + ".";
  const std::string advice = " \nPlease make sure you are using an original compensation file.";
  // Opened without blocking and checked on the descriptor: a FIFO or a
  // device is refused at once instead of holding the module.
  const UserFileRead read = readUserFile(full, calibJsonMaxBytes);
  if (read.tooLarge) {
    return fail(true, head + " It is " + std::to_string(read.size) + " bytes, more than the " +
                          std::to_string(calibJsonMaxBytes) + " bytes a compensation file may hold." + advice);
  }
  if (!read.notRegular.empty()) return fail(true, head + " It is " + read.notRegular + ", not a regular file.");
  if (!read) return fail(true, "Cannot open file " + quotedInput(name) + ": " + read.reason() + ".");
  const std::vector<std::uint8_t> bytes(read.content.begin(), read.content.end());
  std::vector<std::uint8_t> image;
  try {
    const ImpedanceCalibrationData loaded = parseCalibFileJSON(bytes, device_);
    // An internal compensation goes only to its own node, through the
    // internal compensation; a user file never replaces it.
    if (loaded.mode == calibModeInternal) {
      return fail(true, head + " It holds an internal compensation (HEADER.MODE), which a user compensation file "
                               "cannot load." + advice);
    }
    writeCalibBinaryData(loaded, image);
  } catch (const std::exception& e) {
    QX_LOG(error) << "Impedance module: " << e.what();
    // The reason names the member, so that the user can find it in the file.
    return fail(true, head + " " + e.what() + advice);
  }
  if (image.empty()) return fail(true, head + " It holds no compensation data." + advice);
  if (!transferCalibrationData(image, false)) return fail(true, head + " It holds no compensation data." + advice);
  const std::string done = "Successfully loaded user compensation " + quotedInput(name) + ".";
  QX_LOG(status) << done;
  addMessage(0, done);
  writeInt("system/impedance/calib/internal/store", 1);
  return true;
}

}  // namespace qorvex
