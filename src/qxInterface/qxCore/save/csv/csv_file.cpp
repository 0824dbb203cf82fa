#include "qxInterface/qxCore/save/csv/csv_file.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"
#include "utils/text/xml_text.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <array>

namespace qorvex {

namespace pt = boost::property_tree;

namespace {

constexpr std::array<const char*, 36> headerColumns = {
    "chunk_number", "chunk_size", "last_timestamp", "fill_holes", "min_delta", "data_loss", "block_loss",
    "rate_change", "invalid_delta", "trigger", "system_time", "created_timestamp", "changed_timestamp", "flags",
    "module_flags", "chunk_size_bytes", "history_name", "history_status", "history_group_ndex", "history_color",
    "history_active_row", "sw-trigger_number", "grid_columns", "grid_rows", "grid_reserved", "grid_mode",
    "grid_operation", "grid_direction", "grid_repetitions", "grid_col_delta", "grid_col_offset", "grid_row_delta",
    "grid_row_offset", "grid_bandwidth", "grid_center", "grid_nenbw"};

pt::ptree::path_type treePath(const std::string& path) { return pt::ptree::path_type(path, '/'); }

// Control characters other than TAB, CR and LF cannot appear in XML text.
std::string xmlText(std::string text) {
  for (auto& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
  }
  return text;
}

std::string trimmedRight(const std::string& text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace

CSVFile::CSVFile(std::string nodePath, std::string directory, std::string baseName, CSVInterface* owner)
    : SaveFileBase(std::move(nodePath), std::move(directory), std::move(baseName), "csv"), owner(owner) {
  fields.configure(separator, locale);
}

CSVFile::~CSVFile() {
  try {
    closeHeaderFile();
  } catch (const std::exception& e) {
    QX_LOG(error) << e.what();
  }
  // A header never placed beside its data file is no part of a save.
  if (!headerOpenPath_.empty() && headerOpenPath_ != headerPath_) ::unlink(headerOpenPath_.c_str());
}

void CSVFile::setLocale(const std::string& name, const std::locale& newLocale) {
  if (name == localeName) return;
  localeName = name;
  locale = newLocale;
  fields.configure(separator, locale);
}

void CSVFile::setSeparator(const std::string& newSeparator) {
  if (newSeparator == separator) return;
  separator = newSeparator;
  fields.configure(separator, locale);
}

void CSVFile::checkRollOver() {
  if (lineCount < maxLines && fileBytes <= maxBytes) return;
  closeFiles();
  newHeaderFile = true;
  nextFile();
  openDataFile();
}

void CSVFile::beginRecord(const std::string& columnRow) {
  checkRollOver();
  if (lineCount == 0) {
    output.put(columnRow);
    output.put('\n');
    lineCount += 1;
  }
}

void CSVFile::endLine() {
  output.put('\n');
  lineCount += 1;
}

void CSVFile::countBytes() {
  if (!stream.is_open()) return;
  updateBytes();
  fileBytes += output.pending();
}

void CSVFile::appendChunkSize(std::uint64_t n) { chunkSizes += std::to_string(n) + " "; }

void CSVFile::openDataFile() {
  openFile(false);
  const std::string name = fileName("");
  if (name == lastListedFile_) return;
  fileList += name + " ";
  lastListedFile_ = name;
  listedFiles_ += 1;
}

void CSVFile::openHeaderFile() {
  if (headerStream.is_open()) return;
  ensureFolder();
  checkFileNameLength(fileName("_header"));
  headerPath_ = filePath("_header");
  headerUndo_ = FileUndo::before(headerPath_, !overwrite);
  recordOpening(headerUndo_);
  recordAppend(headerUndo_);
  auto mode = std::ios::out | (overwrite ? std::ios::trunc : std::ios::app);
  headerOpenPath_ = headerPath_;
  if (headerUndo_.action == FileUndo::Action::remove) {
    // New: written beside and renamed once its data file is in place.
    headerOpenPath_ = unfinishedPathFor(headerPath_).string();
    headerUndo_.path = headerOpenPath_;
    mode = std::ios::out | std::ios::trunc;
  }
  errno = 0;
  headerStream.open(headerOpenPath_, mode);
  if (!headerStream.is_open()) {
    const auto reason = systemErrorText(errno);
    headerStream.clear();
    QX_THROW(QXException("Could not open file " + quotedInput(headerPath_) + " for writing: " + reason));
  }
}

void CSVFile::closeHeaderFile() {
  if (!headerStream.is_open()) return;
  headerOutput.release();
  closeChecked(headerStream, headerPath_);
}

void CSVFile::placeHeaderFile() {
  if (headerOpenPath_.empty() || headerOpenPath_ == headerPath_) return;
  if (std::rename(headerOpenPath_.c_str(), headerPath_.c_str()) != 0) {
    QX_THROW(QXException("Could not write file " + quotedInput(headerPath_) + ": " + systemErrorText(errno)));
  }
  headerUndo_.path = headerPath_;
  headerOpenPath_ = headerPath_;
  if (const int error = syncFolderOf(headerPath_); error != 0) {
    QX_THROW(QXException("Could not write file " + quotedInput(headerPath_) + ": " + systemErrorText(error)));
  }
}

void CSVFile::closeFiles() {
  closeHeaderFile();
  output.release();
  closeFile();
  // The header describes the data file's chunks: it takes its name only
  // after the data file, and is kept only with it.
  placeHeaderFile();
  headerUndo_ = {};
}

void CSVFile::discard() {
  output.drop();
  headerOutput.drop();
  if (headerStream.is_open()) {
    headerStream.close();
    headerStream.clear();
  }
  const auto failure = headerUndo_.apply();
  if (!failure.empty()) QX_LOG(error) << "Could not undo the failed write of '" << headerPath_ << "': " << failure;
  noteLeftover(headerUndo_.leftover(failure));
  headerUndo_ = {};
  SaveFileBase::discard();
}

void CSVFile::writeHeaderRow(std::uint64_t n, const SampleLossState& chunk,
                             const std::shared_ptr<ChunkHeader>& header) {
  auto& out = headerOutput;
  if (newHeaderFile) {
    if (!headerFileList.empty()) headerFileList += " ";
    headerFileList += fileName("_header");
    for (std::size_t i = 0; i < headerColumns.size(); ++i) {
      if (i > 0) fields.separator(out);
      fields.text(out, headerColumns[i]);
    }
    out.put('\n');
    newHeaderFile = false;
  }
  const auto sep = [&] { fields.separator(out); };
  fields.number(out, chunkCounter), sep();
  fields.number(out, n), sep();
  fields.number(out, chunk.lastTimestamp), sep();
  fields.number(out, static_cast<unsigned>(chunk.fill)), sep();
  fields.number(out, chunk.mindelta), sep();
  fields.number(out, static_cast<unsigned>(chunk.dataloss)), sep();
  fields.number(out, static_cast<unsigned>(chunk.blockloss)), sep();
  fields.number(out, static_cast<unsigned>(chunk.ratechange)), sep();
  fields.number(out, static_cast<unsigned>(chunk.invalidtimestamp)), sep();
  fields.number(out, chunk.trigger);
  if (header) {
    const auto& h = *header;
    sep(), fields.number(out, h.systemtime);
    sep(), fields.number(out, h.createdtimestamp);
    sep(), fields.number(out, h.changedtimestamp);
    sep(), fields.number(out, h.flags);
    sep(), fields.number(out, h.moduleflags);
    sep(), fields.number(out, h.chunksizebytes);
    std::string name = h.name;
    decodeNumericEntities(name);
    sep(), fields.text(out, name);
    sep(), fields.number(out, h.status);
    sep(), fields.number(out, h.groupindex);
    sep(), fields.number(out, h.color);
    sep(), fields.number(out, h.activerow);
    sep(), fields.number(out, h.triggernumber);
    sep(), fields.number(out, h.gridcols);
    sep(), fields.number(out, h.gridrows);
    sep(), fields.number(out, h.unused);
    sep(), fields.text(out, gridModeText(h.gridmode));
    sep(), fields.text(out, gridOperationText(h.gridoperation));
    sep(), fields.text(out, gridDirectionText(h.griddirection));
    sep(), fields.number(out, h.gridrepetitions);
    for (const double v : {h.gridcoldelta, h.gridcoloffset, h.gridrowdelta, h.gridrowoffset, h.bandwidth, h.center,
                           h.nenbw}) {
      sep(), fields.number(out, v);
    }
  } else {
    for (int i = 0; i < 26; ++i) sep();
  }
  out.put('\n');
  out.flush();
  headerStream.flush();
  checkStream(headerStream, headerPath_);
}

void CSVFile::clearBuffers() {
  structureChunkBase = chunkCounter;
  chunkSizes.clear();
}

void CSVFile::describe(const std::string& typeDescription, const CsvSignal* signals, std::size_t count,
                       const char* lastKey) {
  pt::ptree node;
  node.put(treePath("<xmlattr>/key"), xmlText(nodePath));
  node.put(treePath("type/<xmlattr>/description"), typeDescription);
  node.put(treePath("files"), trimmedRight(fileList));
  node.put(treePath("header_files"), headerFileList);
  node.put(treePath("file_count"), listedFiles_);
  node.put(treePath("chunk_count"), chunkCounter - structureChunkBase);
  node.put(treePath("chunk_size"), trimmedRight(chunkSizes));
  pt::ptree columns;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string key =
        (lastKey != nullptr && i + 1 == count) ? std::string(lastKey) : "col" + std::to_string(i + 1);
    pt::ptree column;
    column.put(treePath("<xmlattr>/name"), signals[i].name);
    column.put(treePath("<xmlattr>/datatype"), signals[i].datatype);
    column.put(treePath("<xmlattr>/signal"), signals[i].signal);
    columns.push_back({key, column});
  }
  node.add_child(treePath("signals"), columns);
  owner->insertNodeDescription(folderName, nodePath, std::move(node));
}

}  // namespace qorvex
