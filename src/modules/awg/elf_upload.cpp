// The AWG module's upload action: every core's ELF file checked against the
// instrument's bitstream revision and memory, written to its ELF data node
// as 32-bit words, followed until the instrument reports it loaded.
#include "modules/awg/action_cancel_check.hpp"
#include "modules/awg/awg_module.hpp"
#include "modules/awg/elf_image_file.hpp"

#include "io/protocol/session/client_connection.hpp"
#include "logging/logger.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"
#include "utils/path/path_substitutions.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <memory>
#include <thread>

namespace qorvex {

namespace {

constexpr std::uint32_t uint32Element = 2;
constexpr std::size_t uint32Size = 4;

class ElfUploadCancelCallback final : public CancelCallback {
public:
  explicit ElfUploadCancelCallback(const std::atomic<bool>* flag)
      : check_(flag, "ElfUploadCancelCallback", "File upload interrupted.", false) {}
  bool isCancelled() override { return check_.cancel(); }

private:
  ActionCancelCheck check_;
};

// Forwards the share of the vector sent, at most every 100 ms, as the first
// fifth of the core's part of the module's progress.
class ElfUploadProgressCallback final : public ProgressCallback {
public:
  ElfUploadProgressCallback(std::shared_ptr<ModuleParamDouble> progress, std::uint64_t cores, std::uint64_t core)
      : progress_(std::move(progress)), cores_(std::max<std::uint64_t>(cores, 1)), core_(core) {}

  void onProgress(double x) override {
    const auto now = std::chrono::steady_clock::now();
    if (accepted_ && now - last_ <= std::chrono::milliseconds(100)) return;
    double v = (static_cast<double>(core_) + 0.2 * x) / static_cast<double>(cores_);
    v = std::min(v, 0.98);
    if (!(v > 0)) v = 0;
    progress_->setDouble(v);
    QX_LOG(debug) << "Progress : " << x << ", " << 0.2 * x << ", " << v;
    last_ = now;
    accepted_ = true;
  }

private:
  std::shared_ptr<ModuleParamDouble> progress_;
  std::uint64_t cores_;
  std::uint64_t core_;
  bool accepted_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The minimum bitstream revision of the image's version record, 0 when it has none.
std::uint32_t minimumRevision(const awg::ElfReader& elf) {
  const auto& section = elf.getSection(".version_bin");
  const std::size_t words = section.data.size() / 4;
  if (words != 4) return 0;
  std::uint32_t w[4];
  std::memcpy(w, section.data.data(), sizeof(w));
  return w[3] == 0 ? w[2] : 0;
}

// Where the last part the image's headers describe ends: the ELF header,
// the two header tables, the sections' and the segments' bytes. The
// compiler writes nothing beyond; bytes there would be sent to the
// instrument unchecked.
std::uint64_t describedEnd(const awg::ElfReader& elf) {
  const auto& h = elf.header();
  std::uint64_t end = awg::elf::headerSize;
  if (h.phnum > 0) end = std::max<std::uint64_t>(end, std::uint64_t{h.phoff} + std::uint64_t{h.phnum} * h.phentsize);
  if (h.shnum > 0) end = std::max<std::uint64_t>(end, std::uint64_t{h.shoff} + std::uint64_t{h.shnum} * h.shentsize);
  for (const auto& s : elf.sections()) {
    if (s.type == awg::elf::shtNobits || s.type == awg::elf::shtNull) continue;
    end = std::max<std::uint64_t>(end, std::uint64_t{s.offset} + s.size);
  }
  for (const auto& g : elf.segments()) end = std::max<std::uint64_t>(end, std::uint64_t{g.offset} + g.filesz);
  return end;
}

}  // namespace

void AwgModule::uploadElf() {
  try {
    uploadCores();
  } catch (const QXInterruptException& e) {
    appendStatus("Elf upload interrupted.");
    elfStatusParam_->setInt(1);
    QX_LOG(error) << "AWG module: elf upload interrupted. " << e.what();
  } catch (const QXException& e) {
    appendStatus(std::string("Elf upload failed. ") + e.what());
    elfStatusParam_->setInt(1);
    QX_LOG(error) << "AWG module: elf upload failed. " << e.what();
  } catch (const awg::ElfException& e) {
    // A file that is no image says why.
    appendStatus(std::string("Elf upload failed. ") + e.what());
    elfStatusParam_->setInt(1);
    QX_LOG(error) << "AWG module: elf upload failed. " << e.what();
  } catch (...) {
    appendStatus("Elf upload failed.");
    elfStatusParam_->setInt(1);
    QX_LOG(warning) << "AWG module: elf upload failed.";
  }
}

void AwgModule::uploadCores() {
  if (settings_.device.empty() && settings_.devices.empty()) QX_THROW(QXAPIException("Device name/group missing."));
  if (settings_.elfFile.empty()) QX_THROW(QXAPIException("ELF file name missing."));
  if (!refreshCores(false)) {
    elfStatusParam_->setInt(1);
    return;
  }
  elfStatusParam_->setInt(2);
  progressParam_->setDouble(0.0);
  // The checksum of an earlier upload stands for no image once this one starts.
  elfChecksumParam_->setInt(0);
  auto& session = getSession();
  const std::uint64_t n = settings_.numCores;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto& core = *settings_.cores[i];
    const std::uint64_t k = settings_.coreIndices[i];
    const std::string& d = core.device();
    PathSubstitutions paths("device", d);
    fillPathPlaceholderNumber(paths, "index", k);
    const std::string dataPath = paths.apply(core.props().elfDataPath);
    const std::string prefixed = d + "_" + std::to_string(k) + "_" + settings_.elfFile;
    const auto elfPath = awgDirectory() / "elf" / prefixed;
    const std::string file = elfPath.string();
    // Other paths that cannot be read are refused by the read below, with their reason.
    boost::system::error_code looked;
    const boost::filesystem::file_status found = boost::filesystem::status(elfPath, looked);
    if (found.type() == boost::filesystem::file_not_found) {
      QX_THROW(QXAPIException("ELF file " + file + " does not exist. The upload reads elf/file " + settings_.elfFile +
                              " under the name prefixed with the device and core (" + prefixed +
                              "), as the compiler writes its images."));
    }

    // An image the device cannot take is refused before a byte is read.
    const std::uint64_t maxSize =
        maxElfSizeOverride_ != 0 ? maxElfSizeOverride_ : accessor_.handleNoValue().props().maxElfSize;
    boost::system::error_code sizeUnknown;
    if (const auto onDisk = boost::filesystem::file_size(elfPath, sizeUnknown); !sizeUnknown && onDisk > maxSize) {
      appendStatus("ELF file " + file + " is " + std::to_string(onDisk) + " bytes, more than the device's limit of " +
                   std::to_string(maxSize) + " bytes.");
      appendStatus("Error: ELF file too big for device memory.");
      // The status last: a caller that sees the upload ended sees why.
      elfStatusParam_->setInt(1);
      return;
    }
    // One read: the version record is parsed in place from the bytes that
    // are sent, and the CRC was taken while reading.
    ElfImageFile image(file, maxSize, imageBuffer_);
    std::uint64_t contentEnd = 0;
    {
      const awg::ElfReader elf(awg::ElfReader::Borrowed{}, image.bytes(), file);
      contentEnd = describedEnd(elf);
      const std::uint32_t minimum = minimumRevision(elf);
      if (minimum != 0) {
        const std::int64_t revision = session.getInt(NodePath(paths.apply(core.props().revisionPath)));
        QX_LOG(info) << "ELF minimum bitstream revision: " << minimum;
        QX_LOG(info) << "Device bitstream revision: " << revision;
        if (revision == 0) {
          QX_LOG(warning) << "Skipping ELF file revision check due to missing device bitstream revision";
        } else if (minimum > revision) {
          const std::string text = "Cannot upload ELF file " + file + " compiled for min. bitstream revision " +
                                   std::to_string(minimum) + " to device with bitstream revision " +
                                   std::to_string(revision);
          appendStatus(text);
          QX_THROW(QXAPIException(text));
        }
      } else {
        QX_LOG(warning) << "No bitstream revision found in ELF file " << std::quoted(file, '"', '&');
      }
    }

    const std::string deviceText = d + (n > 1 ? ", core " + std::to_string(k) : std::string());
    appendStatus("Uploading ELF file to device " + deviceText);
    QX_LOG(info) << "Uploading ELF file " << file << " to device " << deviceText;
    const std::uint64_t length = image.size();
    if (length % uint32Size != 0) QX_THROW(QXException("File length does not match data type border."));
    if (length > contentEnd) {
      QX_THROW(QXException("ELF file " + file + " holds " + std::to_string(length - contentEnd) +
                           " bytes after its last section, which no image of the compiler has."));
    }
    const std::uint16_t crc = image.crc();

    {
      session.setCancelCallback(std::make_shared<ElfUploadCancelCallback>(&interruptRequested_));
      session.setProgressCallback(std::make_shared<ElfUploadProgressCallback>(progressParam_, n, i));
      // The callbacks belong to this transfer only, also when it fails.
      struct Release {
        ClientSession& session;
        ~Release() {
          session.setCancelCallback(nullptr);
          session.setProgressCallback(nullptr);
        }
      } release{session};
      session.setVector(NodePath(dataPath), image.bytes().data(), uint32Element, length / uint32Size);
    }
    image.release();

    followLoad(NodePath(paths.apply(core.props().progressPath)), n, i);

    elfChecksumParam_->setInt(crc);
    appendStatus("File successfully uploaded");
    QX_LOG(info) << "Pattern upload successful with CRC " << (boost::format("0x%04x") % crc).str();
  }
  // Progress first: a caller that sees the upload done sees all of it.
  progressParam_->setDouble(1.0);
  elfStatusParam_->setInt(0);
}

void AwgModule::followLoad(const NodePath& progressPath, std::uint64_t cores, std::uint64_t core) {
  // Only a reading of 100 or more is success. A reading that does not rise
  // above the highest seen (NaN included) counts toward the time-out, so a
  // progress that stalls, wanders or is not a number ends the wait.
  auto& session = getSession();
  const double share = static_cast<double>(std::max<std::uint64_t>(cores, 1));
  double p = session.getDouble(progressPath);
  double highest = std::isnan(p) ? -HUGE_VAL : p;
  int stalled = 0;
  while (!(p >= 100)) {
    const double next = session.getDouble(progressPath);
    if (next > highest) {
      highest = next;
      stalled = 0;
    } else if (++stalled >= stallLimit_) {
      QX_THROW(QXException("Timeout during ELF file download to device."));
    }
    if (!std::isnan(next)) {
      double v = std::max((next / 100 + static_cast<double>(core)) / share, progressParam_->getDouble());
      v = std::min(v, 0.98);
      if (!(v > 0)) v = 0;
      progressParam_->setDouble(v);
    }
    if (interruptRequested_.load()) QX_THROW(QXInterruptException("File upload interrupted."));
    if (progressPeriod_.count() > 0) std::this_thread::sleep_for(progressPeriod_);
    p = next;
  }
}

}  // namespace qorvex
