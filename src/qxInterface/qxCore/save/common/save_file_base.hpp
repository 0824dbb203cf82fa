#pragma once
// The common part of the per-node result writers: the numbered folder, the
// numbered files with their output stream, and the byte and line counters
// that decide the roll-over. Every open, write and close is checked: a file
// that cannot be written raises QXException naming the path and the system
// error, so no save reports success for data that never reached the disk.
#include "qxInterface/qxCore/save/common/counted_file_stream.hpp"
#include "qxInterface/qxCore/save/common/made_folders.hpp"

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

// How to undo a failed save's writes to one file: cut it back to the size it
// had when the save opened it for appending, or remove it when the save made
// or emptied it. A target that is not a regular file is left alone.
struct FileUndo {
  enum class Action { none, cut, remove };
  Action action = Action::none;
  std::string path;
  std::uint64_t size = 0;

  // The state of `path` just before it is opened, appending or truncating.
  static FileUndo before(const std::string& path, bool append);
  // Undoes; returns the reason it could not, or "".
  std::string apply() const;
  // What a failed undo leaves, for the save's error: "" when `failure` is "".
  std::string leftover(const std::string& failure) const;
};

// Inside a catch block: rethrows the exception being handled, with
// `leftovers` (files a failed save could not take back) added to its message
// when there are any, so the user learns that a part file is still there.
[[noreturn]] void rethrowNamingLeftovers(const std::string& leftovers);
// Joins two leftover notes.
std::string joinLeftovers(std::string first, const std::string& second);
// Removes `folder` with all it holds (a save's unfinished folder); returns
// the note naming each entry that stayed, or "" when all went.
std::string removeFolderNamingLeftovers(const std::string& folder);

class SaveFileBase {
public:
  SaveFileBase(std::string nodePath, std::string directory, std::string baseName, std::string extension);
  ~SaveFileBase();
  SaveFileBase(const SaveFileBase&) = delete;
  SaveFileBase& operator=(const SaveFileBase&) = delete;

  virtual void clearBuffers() {}

  // Creates directory/folderName with all missing levels (QXException 0x8011).
  void ensureFolder();
  // Opens filePath("") unless open; truncating or appending by `overwrite`.
  // A file that is new or truncated is written under an unfinished name
  // beside it and renamed to its own when closed whole.
  void openFile(bool binary);
  // fileBytes = write position (counted, no system call); raises when
  // earlier output failed.
  void updateBytes();
  void closeFile();
  // Runs `write`, then closes the file; when either throws, the file is
  // discarded (see discard()) and the error passes on.
  void writeThenClose(const std::function<void()>& write);
  // After a failed write: closes the open file without a word and undoes
  // this opening's writes, so no file that looks whole but is not stays
  // behind; the line and byte counts return to where that opening found them.
  // The folders the save made go too when it left them empty.
  virtual void discard();
  // A save starts: the folder it finds made is not its own to take back.
  void beginFolderUse() noexcept { madeFolders_.forget(); }
  // Removes the folders this save made and left empty.
  void removeMadeFolders() noexcept;
  // What the discards since the last call could not undo ("" when nothing).
  std::string takeLeftovers();
  // With keepSaveRecord set, every file opened since the last commitSave() is
  // noted as it was before: a save that fails after its files were closed
  // whole (a later file of the set did not come) takes them all back.
  // Returns what could not be undone ("" when all was).
  std::string undoSave();
  void commitSave() noexcept { saveRecord_.clear(); }
  // The files this writer added to in place are synced: their append records
  // go (see writeAppendRecord), so that a later kill no longer cuts them
  // back. With keepSaveRecord, the save calls it once all its files are
  // closed whole; else each file's close does. Raises when a record stays.
  void settleAppendRecords();
  bool keepSaveRecord = false;
  void nextFile();
  std::uint64_t savedBytes() const noexcept { return totalBytes + fileBytes; }
  void resetByteCounts() noexcept { totalBytes = 0; fileBytes = 0; }
  void setFolderIndex(std::uint64_t index);
  std::string fileName(const std::string& suffix) const;
  std::string filePath(const std::string& suffix) const;
  // The file's path as it will be when the save is whole: below
  // `shownDirectory` when set (a save that writes into an unfinished folder
  // and renames it), else filePath(""). Written into files that name themselves.
  std::string shownPath() const;
  std::string shownDirectory;
  // Raises QXException naming the node and the limit when `name` is longer
  // than a file name may be (the node's path makes it).
  void checkFileNameLength(const std::string& name) const;
  // Raises QXException with the path and the system error when `out` failed.
  static void checkStream(const std::ostream& out, const std::string& path);

  std::uint64_t folderIndex = 0;
  std::uint64_t fileCounter = 0;
  std::string directory;
  std::string baseName;
  std::string folderName;
  std::uint64_t totalBytes = 0;
  std::uint64_t fileBytes = 0;
  bool folderCreated = false;
  bool lastValueWritten = false;
  std::string extension;
  bool overwrite = true;
  std::string nodePath;
  CountedFileStream stream;
  std::uint64_t lineCount = 0;

protected:
  // Closes an open stream, recording its size; raises when the close fails.
  void closeStream();
  // Notes the state of a file before the save's first opening of it.
  void recordOpening(const FileUndo& undo);
  // Before adding to the earlier file `undo` describes (a cut action): its
  // append record, once a save (or, without keepSaveRecord, an opening).
  void recordAppend(const FileUndo& undo);
  // settleAppendRecords where a failure is already on its way: only logged.
  void dropAppendRecords() noexcept;
  // A file a discard could not take back, for the save's error.
  void noteLeftover(const std::string& note) { leftovers_ = joinLeftovers(std::move(leftovers_), note); }

private:
  struct Counts {
    std::uint64_t fileBytes = 0;
    std::uint64_t lineCount = 0;
    bool lastValueWritten = false;
  };
  std::string openPath_;   // the path `stream` was opened with (an unfinished name until closed whole)
  std::string finalPath_;  // the file's own name
  FileUndo undo_;         // until the open file is closed whole
  Counts countsAtOpen_;
  std::string leftovers_;  // what discards could not undo, until taken
  MadeFolders madeFolders_;  // until a file in them is closed whole
  std::vector<FileUndo> saveRecord_;  // with keepSaveRecord, until commitSave()
  struct AppendRecord {
    std::string file;
    std::string record;
  };
  std::vector<AppendRecord> appendRecords_;  // until settled
};

// Opens `path` for writing into `out`; raises QXException naming the path and
// the system error when it cannot be opened.
void openChecked(std::ofstream& out, const std::string& path, std::ios::openmode mode);
// Closes `out`; raises the same way when the last output could not be written.
void closeChecked(std::ofstream& out, const std::string& path);
// The same for a counted stream; the reason is its failed write's errno.
void openChecked(CountedFileStream& out, const std::string& path, std::ios::openmode mode);
void closeChecked(CountedFileStream& out, const std::string& path);

}  // namespace qorvex
