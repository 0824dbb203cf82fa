#pragma once
// The save engine's writers: one CSV and one ZView writer that live as long
// as the engine, so a stream folder's files continue across batches, and the
// registered writer of any other format. Everything goes into
// <directory>/stream_<NNN>.
#include "modules/common/save_settings.hpp"
#include "qxInterface/qxCore/save/common/made_folders.hpp"
#include "qxInterface/qxCore/save/csv/csv_interface.hpp"
#include "qxInterface/qxCore/save/zview/zview_file.hpp"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace qorvex {

class StreamWriters {
public:
  static constexpr const char* kBaseName = "stream";

  explicit StreamWriters(const std::string& directory);

  void setDirectory(const std::string& directory);
  const std::string& directory() const noexcept { return directory_; }
  boost::filesystem::path streamFolder(std::uint64_t streamIndex) const;

  // Writes `tree` in the settings' format into stream folder `streamIndex`;
  // returns the bytes the stream holds so far. SXM and unknown formats write
  // nothing and return 0. Failures raise QXException.
  std::uint64_t write(CoreNodeTree& tree, const SaveSettings& settings, std::uint64_t streamIndex);

  // Writes structure.xml of the CSV stream written last, if one is open.
  void finishCsv();
  bool csvOpen() const noexcept { return csvOpen_; }
  CSVInterface& csv() noexcept { return csv_; }

private:
  std::uint64_t writeRegistered(CoreNodeTree& tree, const SaveSettings& settings, std::uint64_t streamIndex);

  std::string directory_;
  CSVInterface csv_;
  ZViewInterface zview_;
  bool csvOpen_ = false;
  MadeFolders csvFolders_;  // the folders the open CSV stream's passes made
  // Running file number of the registered writers within one stream folder.
  std::uint64_t registeredStream_ = std::numeric_limits<std::uint64_t>::max();
  std::int32_t registeredFormat_ = -1;
  std::uint64_t registeredFileCounter_ = 0;
};

}  // namespace qorvex
