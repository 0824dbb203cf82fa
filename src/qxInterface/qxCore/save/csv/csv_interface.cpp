#include "qxInterface/qxCore/save/csv/csv_interface.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "qxInterface/qxCore/save/csv/csv_node_visitor.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/filesystem/whole_file.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>
#include <utility>

namespace qorvex {

namespace pt = boost::property_tree;
namespace fs = boost::filesystem;

namespace {

pt::ptree::path_type treePath(const std::string& path) { return pt::ptree::path_type(path, '/'); }

std::locale localeNamed(const std::string& name) {
  if (name == "C") return std::locale::classic();
  try {
    return std::locale(name);
  } catch (const std::runtime_error&) {
    QX_THROW(QXException("Unknown CSV locale " + quotedInput(name) + "."));
  }
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

std::string xmlElementName(const std::string& name) {
  std::string result = name;
  std::replace_if(result.begin(), result.end(), [](char c) { return !isNameChar(c); }, '_');
  if (result.empty() || !isNameStart(result.front())) result.insert(result.begin(), '_');
  return result;
}

CSVInterface::CSVInterface(std::string directory, std::string baseName, std::uint64_t folderIndex,
                           std::uint64_t chunkOffset, std::string separator, bool overwrite)
    : directory(std::move(directory)),
      baseName(std::move(baseName)),
      folderIndex(folderIndex),
      chunkOffset(chunkOffset),
      separator(std::move(separator)),
      overwrite(overwrite) {}

namespace {

// Another save made the folder meanwhile: this save's files take their names
// in it one by one, each whole, structure.xml last.
void moveIntoFolder(const fs::path& staged, const std::string& folder) {
  std::vector<fs::path> entries;
  boost::system::error_code ec;
  for (fs::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::stable_partition(entries.begin(), entries.end(), [](const fs::path& p) { return p.filename() != "structure.xml"; });
  for (const auto& entry : entries) {
    const auto target = fs::path(folder) / entry.filename();
    if (::rename(entry.c_str(), target.c_str()) != 0) {
      QX_THROW(QXException("Could not write file " + quotedInput(target.string()) + ": " + systemErrorText(errno)));
    }
  }
}

}  // namespace

CSVInterface::~CSVInterface() {
  if (staging_.empty()) return;
  fileWriters.clear();  // closes what they hold open first
  boost::system::error_code ec;
  fs::remove_all(staging_, ec);
}

std::uint64_t CSVInterface::write(CoreNodeTree& tree, const std::string& localeName) {
  // Known before any file is touched: an unknown name leaves no partial save.
  const auto locale = localeNamed(localeName);
  putStructureHeader();
  const auto folder = fs::path(directory) / makeNumberedFolderName(baseName, folderIndex);
  if (!saveOpen_) {
    boost::system::error_code ec;
    folderMadeBySave_ = fs::exists(folder, ec) ? std::string() : folder.string();
    if (!folderMadeBySave_.empty()) {
      fs::create_directories(directory, ec);
      removeDeadUnfinished(directory);
      const auto staging = unfinishedPathFor(folder);
      if (!fs::create_directory(staging, ec)) {
        QX_THROW(QXException("Could not create directory " + quotedInput(folder.string()) + ". " + ec.message(), 0x8011));
      }
      staging_ = staging.string();
    }
    saveOpen_ = true;
  }
  // Written into the unfinished folder while the save makes the numbered one.
  const std::string writeDirectory = staging_.empty() ? directory : staging_;
  try {
    return writeNodes(tree, localeName, locale, writeDirectory);
  } catch (...) {
    // A save that made its folder takes all of it back.
    if (staging_.empty()) throw;
    fileWriters.clear();
    const auto leftovers = removeFolderNamingLeftovers(std::exchange(staging_, {}));
    saveOpen_ = false;
    rethrowNamingLeftovers(leftovers);
  }
}

std::uint64_t CSVInterface::writeNodes(CoreNodeTree& tree, const std::string& localeName, const std::locale& locale,
                                       const std::string& writeDirectory) {
  std::uint64_t largest = 0;
  for (auto& [path, node] : tree) {
    if (!node) continue;
    auto& writer = fileWriters[path];
    if (!writer) {
      writer = std::make_shared<CSVFile>(path, directory, baseName, this);
      writer->maxLines = maxLines;
      writer->maxBytes = maxBytes;
      writer->keepSaveRecord = true;
    }
    writer->setSeparator(separator);
    writer->setLocale(localeName, locale);
    writer->overwrite = overwrite;
    CSVNodeVisitor visitor(writeDirectory, writer);
    writer->setFolderIndex(folderIndex);
    writer->chunkCounter += chunkOffset;
    visitor.write(*node);
    largest = std::max(largest, node->chunkCount());
  }
  return largest;
}

void CSVInterface::finish() {
  const auto folderName = makeNumberedFolderName(baseName, folderIndex);
  const auto folderPath = (fs::path(directory) / folderName).string();
  saveOpen_ = false;
  try {
    // The lines added to earlier files are synced: a kill from here on keeps
    // them, before structure.xml counts them.
    for (auto& [path, writer] : fileWriters) writer->settleAppendRecords();
    if (staging_.empty()) {
      writeStructureFile(structure, folderPath);
    } else if (boost::system::error_code ec; !fs::exists(fs::path(staging_) / folderName, ec)) {
      // Nothing was written: no folder to put in place.
      writeStructureFile(structure, folderPath);
      ::rmdir(staging_.c_str());
      staging_.clear();
    } else {
      writeStructureFile(structure, (fs::path(staging_) / folderName).string());
      if (const int error = renameNoReplace(fs::path(staging_) / folderName, folderPath); error != 0) {
        if (error != EEXIST && error != ENOTEMPTY) {
          QX_THROW(QXException("Could not write folder " + quotedInput(folderPath) + ": " + systemErrorText(error), 0x8011));
        }
        moveIntoFolder(fs::path(staging_) / folderName, folderPath);
      }
      ::rmdir(staging_.c_str());
      staging_.clear();
      for (auto& [path, writer] : fileWriters) writer->folderCreated = false;  // now in its place
      if (const int error = syncFolder(directory); error != 0) {
        QX_THROW(QXException("Could not write folder " + quotedInput(folderPath) + ": " + systemErrorText(error), 0x8011));
      }
    }
  } catch (...) {
    // Data files without the structure.xml that lists them are no whole
    // save: the save's files go, with the folder when it made it.
    std::string leftovers;
    for (auto& [path, writer] : fileWriters) leftovers = joinLeftovers(std::move(leftovers), writer->undoSave());
    if (!staging_.empty()) {
      leftovers = joinLeftovers(std::move(leftovers), removeFolderNamingLeftovers(std::exchange(staging_, {})));
    } else if (!folderMadeBySave_.empty()) {
      ::rmdir(folderMadeBySave_.c_str());
    }
    rethrowNamingLeftovers(leftovers);
  }
  for (auto& [path, writer] : fileWriters) {
    writer->commitSave();
    writer->clearBuffers();
    writer->resetByteCounts();
  }
  structure.clear();
  structure.data().clear();
  putStructureHeader();
}

std::uint64_t CSVInterface::savedBytes() const {
  std::uint64_t total = 0;
  for (const auto& [path, writer] : fileWriters) total += writer->savedBytes();
  return total;
}

void CSVInterface::putStructureHeader() {
  structure.put(treePath("root/header/version"), 1.0);
  const auto now = boost::posix_time::second_clock::local_time();
  structure.put(treePath("root/header/date"), boost::posix_time::to_simple_string(now));
  structure.put(treePath("root/header/sessionID"), std::string("sessionID"));
  structure.put(treePath("root/header/author"), author);
  structure.put(treePath("root/header/description"), description);
}

void CSVInterface::insertNodeDescription(const std::string& folderName, const std::string& nodePath,
                                         pt::ptree nodeTree) {
  (void)nodePath;
  const auto element = xmlElementName(folderName);
  const auto folderPath = treePath("root/" + element);
  auto existing = structure.get_child_optional(folderPath);
  pt::ptree* folder = existing ? &*existing : nullptr;
  if (!folder) {
    folder = &structure.put_child(folderPath, pt::ptree());
    if (element != folderName) folder->put(treePath("<xmlattr>/folder"), folderName);
  }
  const auto key = nodeTree.get<std::string>(treePath("<xmlattr>/key"), "");
  for (auto it = folder->begin(); it != folder->end(); ++it) {
    if (it->first == "node" && it->second.get<std::string>(treePath("<xmlattr>/key"), "") == key) {
      folder->erase(it);
      break;
    }
  }
  folder->push_back({"node", std::move(nodeTree)});
}

void writeStructureFile(const pt::ptree& tree, const std::string& folderPath) {
  boost::system::error_code ec;
  const auto status = fs::status(folderPath, ec);
  if (ec || !fs::exists(status)) {
    QX_LOG(error) << "Directory to write structure.xml does not exist: " << folderPath;
    return;
  }
  // Written beside (under a name of its own) and renamed into place: the
  // earlier structure.xml of the folder stays until a whole new one replaces
  // it, and two saves into one folder never write into each other's file.
  const auto path = folderPath + "/structure.xml";
  // Rendered first: the XML writer reports a failing stream without the file
  // or the reason.
  std::ostringstream text;
  pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  const WholeFileResult written = replaceFileWhole(path, {}, text.str());
  if (!written) QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + wholeFileFailureText(written)));
}

}  // namespace qorvex
