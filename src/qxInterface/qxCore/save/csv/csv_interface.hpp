#pragma once
// The CSV save of a result tree: one CSVFile per node path, and the
// structure.xml of the numbered folder, written by finish().
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/save/csv/csv_file.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <string>

namespace qorvex {

class CSVInterface {
public:
  CSVInterface(std::string directory, std::string baseName, std::uint64_t folderIndex, std::uint64_t chunkOffset,
               std::string separator, bool overwrite);
  // A save never finished takes back its unfinished folder.
  ~CSVInterface();
  CSVInterface(const CSVInterface&) = delete;
  CSVInterface& operator=(const CSVInterface&) = delete;

  // Writes every node; returns the largest chunk count. An unknown locale
  // raises QXException "Unknown CSV locale '<name>'." before anything is written.
  std::uint64_t write(CoreNodeTree& tree, const std::string& localeName);
  // Writes structure.xml. When that fails, every file written since the last
  // finish() is taken back (and the numbered folder, when the save made it):
  // data files without their structure are no whole save. A save that makes
  // its numbered folder writes it as an unfinished folder beside it and
  // renames it into place here: the folder appears with every file and its
  // structure.xml, or not at all.
  void finish();
  std::uint64_t savedBytes() const;
  void putStructureHeader();
  // Adds a node's entry below the element of its folder, replacing an older one.
  void insertNodeDescription(const std::string& folderName, const std::string& nodePath,
                             boost::property_tree::ptree nodeTree);
  void setFolderIndex(std::uint64_t index) { folderIndex = index; }

  // Roll-over limits for new writers (tests shorten them).
  std::uint64_t maxLines = CSVFile::kMaxLines;
  std::uint64_t maxBytes = CSVFile::kMaxBytes;

  boost::property_tree::ptree structure;
  std::string author = "Quendal AG";
  std::string description = "Tessra Data Structure";
  std::map<std::string, std::shared_ptr<CSVFile>> fileWriters;
  std::string directory;
  std::string baseName;
  std::uint64_t folderIndex;
  std::uint64_t chunkOffset;
  std::string separator;
  bool overwrite;

private:
  std::uint64_t writeNodes(CoreNodeTree& tree, const std::string& localeName, const std::locale& locale,
                           const std::string& writeDirectory);

  bool saveOpen_ = false;         // a write since the last finish()
  std::string folderMadeBySave_;  // the numbered folder, when it was missing at the save's first write
  std::string staging_;           // the unfinished folder holding it until finish()
};

// structure.xml into `folderPath`; a missing folder is logged and skipped.
void writeStructureFile(const boost::property_tree::ptree& tree, const std::string& folderPath);
// `name` as an XML element name: characters a name cannot hold become "_",
// a leading character that cannot start a name gets "_" before it.
std::string xmlElementName(const std::string& name);

}  // namespace qorvex
