#pragma once
// The CSV writer of one node path: its numbered data files, the header file
// beside them, and the node's entry in structure.xml.
#include "qxInterface/qxCore/save/common/save_file_base.hpp"
#include "qxInterface/qxCore/save/csv/csv_fields.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <locale>
#include <memory>
#include <string>

namespace qorvex {

struct ChunkHeader;
struct SampleLossState;
class CSVInterface;

// One column of a structure entry: name, data type, signal.
struct CsvSignal {
  const char* name;
  const char* datatype;
  const char* signal;
};

class CSVFile : public SaveFileBase {
public:
  static constexpr std::uint64_t kMaxLines = 1048576;
  static constexpr std::uint64_t kMaxBytes = 209715200;

  CSVFile(std::string nodePath, std::string directory, std::string baseName, CSVInterface* owner);
  ~CSVFile();

  // `locale` must be a locale built from `localeName`.
  void setLocale(const std::string& localeName, const std::locale& locale);
  void setSeparator(const std::string& separator);
  void checkRollOver();
  void appendChunkSize(std::uint64_t n);
  // Opens the data file (a no-op while open) and lists it in the node's
  // structure entry when it is opened for the first time: a node without data
  // lists no file.
  void openDataFile();
  void openHeaderFile();
  void writeHeaderRow(std::uint64_t n, const SampleLossState& chunk, const std::shared_ptr<ChunkHeader>& header);
  void closeHeaderFile();
  // Closes the header file, then the data file; a failed close of either
  // leaves both to discard().
  void closeFiles();
  void clearBuffers() override;
  // Discards the data file and the header file alike.
  void discard() override;

  // Starts a line: the roll-over check, the column row when the file is new.
  // `columns` is written as it stands (its separators already in place).
  void beginRecord(const std::string& columnRow);
  void endLine();
  // After a record: fileBytes = the data file's size with what `output`
  // holds; raises when an earlier write failed.
  void countBytes();

  // The node's structure entry with the given signal columns.
  void describe(const std::string& typeDescription, const CsvSignal* signals, std::size_t count,
                const char* lastKey = nullptr);

  static constexpr std::size_t kOutputBlock = 1 << 20;
  static constexpr std::size_t kHeaderBlock = 4096;

  detail::CsvFields fields;
  detail::CsvOutput output{stream, kOutputBlock};  // the data file's lines
  CountedFileStream headerStream;
  detail::CsvOutput headerOutput{headerStream, kHeaderBlock};  // flushed each row
  bool newHeaderFile = true;
  CSVInterface* owner;
  std::string separator = ";";
  std::string localeName = "C";
  std::locale locale = std::locale::classic();
  std::uint64_t maxLines = kMaxLines;
  std::uint64_t maxBytes = kMaxBytes;
  std::uint64_t chunkCounter = 0;
  std::uint64_t structureChunkBase = 0;
  std::string chunkSizes;
  std::string fileList;
  std::string headerFileList;

private:
  std::string headerPath_;      // the header file's own name
  std::string headerOpenPath_;  // where it is written: an unfinished name while it is new
  // Renames a new header file to its own name, after its data file.
  void placeHeaderFile();
  std::string lastListedFile_;
  std::uint64_t listedFiles_ = 0;
  FileUndo headerUndo_;  // until the header and its data file are closed whole
};

}  // namespace qorvex
