#include "qxInterface/qxCore/save/common/save_file_base.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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

std::string removeFolderNamingLeftovers(const std::string& folder) {
  boost::system::error_code ec;
  fs::remove_all(folder, ec);
  if (!ec) return {};
  const std::string reason = ec.message();
  std::string leftovers;
  boost::system::error_code walk;
  for (fs::recursive_directory_iterator it(folder, walk), end; !walk && it != end; it.increment(walk)) {
    leftovers = joinLeftovers(std::move(leftovers), "the incomplete file '" + it->path().string() +
                                                        "' could not be removed (" + reason + ")");
  }
  return joinLeftovers(std::move(leftovers), "the folder '" + folder + "' could not be removed (" + reason + ")");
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
    QX_THROW(QXException("Could not open file " + quotedInput(path) + " for writing: " + reason));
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
    QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + reason));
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
    QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + reason));
  }
}

void SaveFileBase::checkStream(const std::ostream& out, const std::string& path) {
  if (out.fail()) {
    QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + systemErrorText(errno)));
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
  // What this process left in the files is as its own undo made it.
  dropAppendRecords();
}

void SaveFileBase::recordAppend(const FileUndo& undo) {
  if (undo.action != FileUndo::Action::cut) return;
  for (const auto& noted : appendRecords_) {
    if (noted.file == undo.path) return;  // its earlier length is the one first recorded
  }
  fs::path record;
  if (const int error = writeAppendRecord(undo.path, undo.size, record); error != 0) {
    QX_THROW(QXException("Could not open file '" + undo.path + "' for writing: " + systemErrorText(error)));
  }
  appendRecords_.push_back({undo.path, record.string()});
}

void SaveFileBase::settleAppendRecords() {
  while (!appendRecords_.empty()) {
    const auto noted = appendRecords_.back();
    if (const int error = removeAppendRecord(noted.record); error != 0) {
      QX_THROW(QXException("Could not write file '" + noted.file + "': " + systemErrorText(error)));
    }
    appendRecords_.pop_back();
  }
}

void SaveFileBase::dropAppendRecords() noexcept {
  for (const auto& noted : appendRecords_) {
    if (const int error = removeAppendRecord(noted.record); error != 0) {
      QX_LOG(error) << "Could not remove the append record '" << noted.record << "': " << systemErrorText(error);
    }
  }
  appendRecords_.clear();
}

void SaveFileBase::ensureFolder() {
  if (folderCreated) return;
  const auto folder = fs::path(directory) / folderName;
  boost::system::error_code ec;
  madeFolders_.create(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    QX_THROW(QXException("Could not create directory " + quotedInput(folder.string()) + ". " +
                             (ec ? ec.message() : std::string("A file of that name exists.")),
                         0x8011));
  }
  removeDeadUnfinished(folder);
  folderCreated = true;
}

void SaveFileBase::openFile(bool binary) {
  ensureFolder();
  if (stream.is_open()) return;
  auto mode = std::ios::out | (overwrite ? std::ios::trunc : std::ios::app);
  if (binary) mode |= std::ios::binary;
  checkFileNameLength(fileName(""));
  finalPath_ = filePath("");
  undo_ = FileUndo::before(finalPath_, !overwrite);
  recordOpening(undo_);
  recordAppend(undo_);
  countsAtOpen_ = {fileBytes, lineCount, lastValueWritten};
  if (undo_.action == FileUndo::Action::remove) {
    // A new (or replaced) file is written beside and renamed when whole: its
    // final name never shows a part of it, whenever the save stops.
    openPath_ = unfinishedPathFor(finalPath_).string();
    undo_.path = openPath_;
    mode = (mode & ~std::ios::app) | std::ios::trunc;
  } else {
    openPath_ = finalPath_;
  }
  errno = 0;
  stream.open(openPath_, mode);
  if (!stream.is_open()) {
    const auto reason = systemErrorText(errno);
    stream.clear();
    QX_THROW(QXException("Could not open file " + quotedInput(finalPath_) + " for writing: " + reason));
  }
}

void SaveFileBase::checkFileNameLength(const std::string& name) const {
  constexpr std::size_t kMaxNameBytes = NAME_MAX;
  if (name.size() <= kMaxNameBytes) return;
  QX_THROW(QXException("Could not save node " + quotedInput(nodePath) + ": its file name " + quotedInput(name) + " is " +
                       std::to_string(name.size()) + " bytes, more than the " + std::to_string(kMaxNameBytes) +
                       " bytes a file name may have."));
}

void SaveFileBase::updateBytes() {
  if (!stream.is_open()) return;
  if (stream.fail()) {
    QX_THROW(QXException("Could not write file " + quotedInput(finalPath_) + ": " + systemErrorText(stream.error())));
  }
  fileBytes = stream.position();
}

void SaveFileBase::closeStream() {
  if (!stream.is_open()) return;
  fileBytes = stream.position();
  closeChecked(stream, finalPath_);
  if (openPath_ != finalPath_) {
    if (std::rename(openPath_.c_str(), finalPath_.c_str()) != 0) {
      QX_THROW(QXException("Could not write file " + quotedInput(finalPath_) + ": " + systemErrorText(errno)));
    }
    undo_ = {};
    openPath_ = finalPath_;
    if (const int error = syncFolderOf(finalPath_); error != 0) {
      QX_THROW(QXException("Could not write file " + quotedInput(finalPath_) + ": " + systemErrorText(error)));
    }
  }
  undo_ = {};
  madeFolders_.forget();
  if (!keepSaveRecord) settleAppendRecords();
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
  if (!keepSaveRecord) dropAppendRecords();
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
  dropAppendRecords();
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

std::string SaveFileBase::shownPath() const {
  if (shownDirectory.empty()) return filePath("");
  return (fs::path(shownDirectory) / folderName / fileName("")).string();
}

std::string SaveFileBase::filePath(const std::string& suffix) const {
  return (fs::path(directory) / folderName / fileName(suffix)).string();
}

}  // namespace qorvex
