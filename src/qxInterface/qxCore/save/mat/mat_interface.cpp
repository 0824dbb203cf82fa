#include "qxInterface/qxCore/save/mat/mat_interface.hpp"

#include "qxInterface/qxCore/save/common/save_file_base.hpp"
#include "qxInterface/qxCore/save/common/save_naming.hpp"
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qorvex {

namespace {

// Length of the path in UTF-16 units, the measure of the path limit.
std::size_t utf16Units(const std::string& text) {
  std::size_t units = 0;
  for (const unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;     // continuation byte
    units += (c >= 0xF0) ? 2 : 1;         // four-byte sequences need a surrogate pair
  }
  return units;
}

std::vector<MATBase*> topLevelElements(MATBase& root) {
  auto* s = dynamic_cast<MATStruct*>(&root);
  if (s == nullptr || s->dimension().rows >= 2 || s->dimension().columns >= 2) return {&root};
  std::vector<MATBase*> out;
  for (std::size_t i = MATStruct::kFirstValue; i < s->children.size(); ++i) out.push_back(s->children[i].get());
  return out;
}

}  // namespace

void writeMatFileHeader(std::ostream& out) {
  std::array<char, 128> header;
  header.fill(' ');
  static const char text[] = "MATLAB 5.0 MAT-file, Created by qxHTTP";
  std::memcpy(header.data(), text, sizeof text - 1);
  header[124] = 0x00;
  header[125] = 0x01;
  header[126] = 'I';
  header[127] = 'M';
  out.write(header.data(), header.size());
}

void prepareMatTree(MATBase& root) {
  root.clearNestedNames(0);
  root.computeByteCounts();
  for (MATBase* element : topLevelElements(root)) {
    const auto bytes = element->computeByteCounts();
    if (bytes > kMatMaxElementBytes) {
      const auto* matrix = dynamic_cast<const MATMatrix*>(element);
      const std::string name = matrix != nullptr ? matrix->name() : std::string();
      QX_THROW(QXException("Variable '" + name + "' (" + std::to_string(bytes) +
                           " bytes) is too large for a MAT level-5 file."));
    }
  }
}

MATInterface::MATInterface(std::string directory, std::string baseName, std::uint64_t folderIndex,
                           std::uint64_t fileCounter)
    : directory(std::move(directory)), baseName(std::move(baseName)), folderIndex(folderIndex), fileCounter(fileCounter) {}

void MATInterface::setFolderIndex(std::uint64_t index) {
  if (index == folderIndex) return;
  folderIndex = index;
  fileCounter = 0;
  totalBytes = 0;
}

std::string MATInterface::folderPath() const { return directory + "/" + makeNumberedFolderName(baseName, folderIndex); }

std::string MATInterface::filePath() const {
  return (boost::filesystem::path(folderPath()) / makeNumberedFileName(baseName, fileCounter, "mat")).string();
}

std::uint64_t MATInterface::save(const CoreNodeTree& tree) {
  const std::string folder = folderPath();
  const std::string path = filePath();
  if (utf16Units(path) > kMaxPathUnits) QX_THROW(QXAPIException("Too long path string " + quotedInput(path) + "."));

  const auto root = treeToMat(tree);
  prepareMatTree(*root);

  MadeFolders madeFolders;
  CountedFileStream out;
  // Written beside and renamed when whole and synced: the final name never
  // shows a part of the file, whenever the save stops.
  // A name that stands for no regular file (a device, a link to one) is
  // written through, as the user set it up.
  struct stat status {};
  const bool inPlace = ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  const std::string beside = inPlace ? path : unfinishedPathFor(path).string();
  try {
    boost::system::error_code ec;
    madeFolders.create(folder, ec);
    if (ec) QX_THROW(QXException("Could not create folder " + quotedInput(folder) + ": " + ec.message(), 0x8011));
    removeDeadUnfinished(folder);
    errno = 0;
    out.open(beside, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
      QX_THROW(QXException("Could not open file " + quotedInput(path) + " for writing: " + systemErrorText(errno)));
    }
  } catch (...) {
    madeFolders.removeEmpty();
    throw;
  }
  std::uint64_t size = 0;
  bool placed = false;
  try {
    writeMatFileHeader(out);
    root->serializeTopLevel(out);
    if (out.fail()) QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + systemErrorText(out.error())));
    size = out.position();
    closeChecked(out, path);
    if (!inPlace && std::rename(beside.c_str(), path.c_str()) != 0) {
      QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + systemErrorText(errno)));
    }
    placed = true;
    if (const int error = syncFolder(folder); error != 0) {
      QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + systemErrorText(error)));
    }
  } catch (...) {
    if (out.is_open()) out.abandon();
    std::string leftover;
    if (!placed) {
      const FileUndo made{FileUndo::Action::remove, beside};
      leftover = made.leftover(made.apply());
      madeFolders.removeEmpty();
    }
    rethrowNamingLeftovers(leftover);
  }
  totalBytes += size;
  lastTotal = totalBytes;
  ++fileCounter;
  return 1;
}

}  // namespace qorvex
