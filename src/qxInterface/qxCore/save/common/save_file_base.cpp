#include "qxInterface/qxCore/save/common/save_file_base.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qorvex {

namespace fs = boost::filesystem;

FileUndo FileUndo::before(const std::string& path, bool append) {
  FileUndo undo;
  undo.path = path;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    undo.action = errno == ENOENT ? Action::remove : Action::none;
  } else if (S_ISREG(status.st_mode)) {
    undo.size = static_cast<std::uint64_t>(status.st_size);
    // Truncating has lost the earlier content: nothing is left to keep.
    undo.action = append ? Action::cut : Action::remove;
  }
  return undo;
}

std::string FileUndo::apply() const {
  switch (action) {
    case Action::none:
      return {};
    case Action::cut:
      if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) return systemErrorText(errno);
      return {};
    case Action::remove:
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return systemErrorText(errno);
      return {};
  }
  return {};
}

std::string FileUndo::leftover(const std::string& failure) const {
  if (failure.empty()) return {};
  return std::string(action == Action::cut ? "the file '" + path + "' could not be cut back to its earlier size"
                                           : "the incomplete file '" + path + "' could not be removed") +
         " (" + failure + ")";
}

std::string joinLeftovers(std::string first, const std::string& second) {
  if (first.empty()) return second;
  if (!second.empty()) first += "; " + second;
  return first;
}

void rethrowNamingLeftovers(const std::string& leftovers) {
  if (leftovers.empty()) throw;
  try {
    throw;
  } catch (const QXException& e) {
    QX_THROW(QXException(std::string(e.what()) + "; " + leftovers, e.code()));
  }
}

namespace {

template <class Stream>
void openStreamChecked(Stream& out, const std::string& path, std::ios::openmode mode) {
  errno = 0;
  out.open(path, mode);
  if (!out.is_open()) {
    const auto reason = systemErrorText(errno);
    out.clear();
    QX_THROW(QXException("Could not open file '" + path + "' for writing: " + reason));
  }
}

}  // namespace

void openChecked(std::ofstream& out, const std::string& path, std::ios::openmode mode) {
  openStreamChecked(out, path, mode);
}

void closeChecked(std::ofstream& out, const std::string& path) {
  if (!out.is_open()) return;
  errno = 0;
  const bool failedBefore = out.fail();
  out.close();
  if (failedBefore || out.fail()) {
    const auto reason = systemErrorText(errno);
    out.clear();
    QX_THROW(QXException("Could not write file '" + path + "': " + reason));
  }
}

void openChecked(CountedFileStream& out, const std::string& path, std::ios::openmode mode) {
  openStreamChecked(out, path, mode);
}

void closeChecked(CountedFileStream& out, const std::string& path) {
  if (!out.is_open()) return;
  errno = 0;
  const bool failedBefore = out.fail();
  out.close();
  if (failedBefore || out.fail()) {
    const auto reason = systemErrorText(out.error() != 0 ? out.error() : errno);
    out.clear();
    QX_THROW(QXException("Could not write file '" + path + "': " + reason));
  }
}

void SaveFileBase::checkStream(const std::ostream& out, const std::string& path) {
  if (out.fail()) {
    QX_THROW(QXException("Could not write file '" + path + "': " + systemErrorText(errno)));
  }
}

SaveFileBase::SaveFileBase(std::string nodePath, std::string directory, std::string baseName, std::string extension)
    : directory(std::move(directory)),
      baseName(std::move(baseName)),
      folderName(makeNumberedFolderName(this->baseName, 0)),
      extension(std::move(extension)),
      nodePath(std::move(nodePath)) {}

SaveFileBase::~SaveFileBase() {
  try {
    closeStream();
  } catch (const std::exception& e) {
    QX_LOG(error) << e.what();
  }
}

void SaveFileBase::ensureFolder() {
  if (folderCreated) return;
  const auto folder = fs::path(directory) / folderName;
  boost::system::error_code ec;
  madeFolders_.create(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    QX_THROW(QXException("Could not create directory '" + folder.string() + "'. " +
                             (ec ? ec.message() : std::string("A file of that name exists.")),
                         0x8011));
  }
  folderCreated = true;
}

void SaveFileBase::openFile(bool binary) {
  ensureFolder();
  if (stream.is_open()) return;
  auto mode = std::ios::out | (overwrite ? std::ios::trunc : std::ios::app);
  if (binary) mode |= std::ios::binary;
  openPath_ = filePath("");
  undo_ = FileUndo::before(openPath_, !overwrite);
  recordOpening(undo_);
  countsAtOpen_ = {fileBytes, lineCount, lastValueWritten};
  openChecked(stream, openPath_, mode);
}

void SaveFileBase::updateBytes() {
  if (!stream.is_open()) return;
  if (stream.fail()) {
    QX_THROW(QXException("Could not write file '" + openPath_ + "': " + systemErrorText(stream.error())));
  }
  fileBytes = stream.position();
}

void SaveFileBase::closeStream() {
  if (!stream.is_open()) return;
  fileBytes = stream.position();
  closeChecked(stream, openPath_);
  undo_ = {};
  madeFolders_.forget();
}

void SaveFileBase::closeFile() { closeStream(); }

void SaveFileBase::discard() {
  // What the buffer still holds is dropped: the undo removes or cuts the file anyway.
  stream.abandon();
  stream.clear();
  if (undo_.action != FileUndo::Action::none) {
    const auto failure = undo_.apply();
    if (!failure.empty()) QX_LOG(error) << "Could not undo the failed write of '" << undo_.path << "': " << failure;
    noteLeftover(undo_.leftover(failure));
    undo_ = {};
    fileBytes = countsAtOpen_.fileBytes;
    lineCount = countsAtOpen_.lineCount;
    lastValueWritten = countsAtOpen_.lastValueWritten;
  }
  removeMadeFolders();
}

void SaveFileBase::removeMadeFolders() noexcept {
  if (!madeFolders_.any()) return;
  madeFolders_.removeEmpty();
  folderCreated = false;  // the next save makes it again
}

void SaveFileBase::recordOpening(const FileUndo& undo) {
  if (!keepSaveRecord || undo.action == FileUndo::Action::none) return;
  for (const auto& noted : saveRecord_) {
    if (noted.path == undo.path) return;  // its state before the save is the first one noted
  }
  saveRecord_.push_back(undo);
}

std::string SaveFileBase::undoSave() {
  if (stream.is_open()) {
    stream.abandon();
    stream.clear();
  }
  undo_ = {};
  std::string leftovers;
  for (auto it = saveRecord_.rbegin(); it != saveRecord_.rend(); ++it) {
    const auto failure = it->apply();
    if (!failure.empty()) QX_LOG(error) << "Could not undo the save of '" << it->path << "': " << failure;
    leftovers = joinLeftovers(std::move(leftovers), it->leftover(failure));
  }
  saveRecord_.clear();
  return leftovers;
}

std::string SaveFileBase::takeLeftovers() { return std::exchange(leftovers_, {}); }

void SaveFileBase::writeThenClose(const std::function<void()>& write) {
  try {
    write();
    closeFile();
  } catch (...) {
    discard();
    rethrowNamingLeftovers(takeLeftovers());
  }
}

void SaveFileBase::nextFile() {
  closeStream();
  totalBytes += fileBytes;
  fileCounter += 1;
  fileBytes = 0;
  lineCount = 0;
  lastValueWritten = false;
}

void SaveFileBase::setFolderIndex(std::uint64_t index) {
  if (index == folderIndex) return;
  folderCreated = false;
  madeFolders_.forget();
  closeStream();
  totalBytes = 0;
  fileBytes = 0;
  fileCounter = 0;
  lineCount = 0;
  lastValueWritten = false;
  folderIndex = index;
  folderName = makeNumberedFolderName(baseName, index);
}

std::string SaveFileBase::fileName(const std::string& suffix) const {
  return makeNumberedFileName(makeFileStem(nodePath) + suffix, fileCounter, extension);
}

std::string SaveFileBase::filePath(const std::string& suffix) const {
  return (fs::path(directory) / folderName / fileName(suffix)).string();
}

}  // namespace qorvex
