// The finished compensation completed, derived and sent to the instrument
// as a binary image.
#include "modules/impedance/impedance_module.hpp"

#include "io/protocol/session/client_connection.hpp"
#include "logging/logger.hpp"
#include "modules/impedance/calib_binary_image.hpp"
#include "modules/impedance/impedance_frequency_limits.hpp"
#include "modules/impedance/internal_open_reference.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/node_path.hpp"
#include "utils/text/time_text.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace qorvex {

namespace {

// Ends a running image write when a parameter of the module is set.
class FileDownloadCancelCallback final : public CancelCallback {
public:
  explicit FileDownloadCancelCallback(const std::atomic<bool>* flag) : flag_(flag) {}
  bool isCancelled() override { return flag_->load(); }

private:
  const std::atomic<bool>* flag_;
};

}  // namespace

bool ImpedanceModule::transferToDevice() {
  if (calibrationData_.mode == calibModeNone) {
    const char* text = "No calibration data available. Perform calibration first.";
    QX_LOG(warning) << text;
    addMessage(1, text);
    return false;
  }
  try {
    QX_LOG(status) << "Transfer to device ...";
    addMessage(0, "Transfer to device ...");
    ImpedanceCalibrationData& data = calibrationData_;
    data.time = timestampText(boost::posix_time::second_clock::local_time(), false);
    data.comment = commentParam_->getString();
    // What the sweeps used: the members, clamped to the instrument's range.
    data.start = freqStart_;
    data.stop = freqStop_;
    data.points = sampleCount_;
    data.currentInput = static_cast<std::uint64_t>(currentInputSelect_);
    data.voltageInput = static_cast<std::uint64_t>(voltageInputSelect_);
    const RangeSettings& settings = rangeSettingsInUse();
    std::size_t count = settings.size();
    if (effectiveMode_ == 8 || effectiveMode_ == 3 || currentInputAux_) count = std::min<std::size_t>(count, 1);
    if (count > data.traces.size())
      QX_THROW(QXException("Calibration data hold " + std::to_string(data.traces.size()) + " traces, " +
                           std::to_string(count) + " are needed."));
    for (std::size_t i = 0; i < count; ++i) {
      const ImpedanceRangeSetting& s = settings[i];
      data.calculateShort4T(i, s.shortRule4T);
      data.calculateOpen4T(i, s.openRule4T);
      data.calculateLoad4T(i, s.loadRule4T);
      data.calculateShort2T(i, s.shortRule2T);
      data.calculateLoad2T(i, s.loadRule2T);
      ImpedanceCalibrationTrace& t = data.traces[i];
      t.currentRanges.push_back(s.currentRange);
      t.voltageRanges.push_back(s.voltageRange);
      t.voltageChannel = static_cast<std::uint32_t>(voltageInputSelect_);
      t.currentChannel = static_cast<std::uint32_t>(currentInputSelect_);
      t.outputChannel = outputChannel_;
      t.extVoltageGain = 1.0F;
      t.extCurrentGain = static_cast<float>(s.currentGain * s.voltageGain);
      t.voltageOffset = 0.0;
      t.currentOffset = s.currentOffset;
      if (effectiveMode_ == 16 && t.zLoad.size() == internalOpenReference_.size()) {
        const double r = t.loadRC.real();
        t.zOpen.clear();
        for (std::size_t j = 0; j < t.zLoad.size(); ++j) t.zOpen.push_back(internalOpenReference_[j] * t.zLoad[j] / r);
      }
    }
    if ((effectiveMode_ & 4U) != 0) findFreqLimitsMinRange(data, readInt("imps/0/mode") == 1, freqStopParam_->getDouble());
    std::vector<std::uint8_t> image;
    writeCalibBinaryData(data, image);
    // An empty image would switch on a compensation the instrument does not hold.
    if (!transferCalibrationData(image, data.mode == calibModeInternal))
      QX_THROW(QXException("Calibration data is empty and won't be transfered to data server."));
    writeInt("imps/0/enable", 1);
    if (!currentInputAux_ && !voltageInputAux_) writeInt("imps/0/calib/internal/enable", 1);
    if (data.mode != calibModeInternal) writeInt("imps/0/calib/user/enable", 1);
    writeInt("imps/0/auto/inputrange", 1);
    writeInt("imps/0/auto/bw", 1);
    if (data.mode == calibModeInternal && internalOpenReference_.size() == internalOpenReferencePoints)
      addMessage(1, "The internal open reference is an approximation: 197 of its 201 points are interpolated.");
    addMessage(0, "Transfer to device succeeded.");
    return true;
  } catch (const QXException& e) {
    QX_LOG(error) << "Impedance module: Transfer to device. " << e.what();
    addMessage(2, std::string("Transfer to device. ") + e.what());
  } catch (const std::exception&) {
    QX_LOG(warning) << "Impedance module: Transfer to device failed.";
    addMessage(2, "Transfer to device failed.");
  }
  return false;
}

bool ImpedanceModule::transferCalibrationData(const std::vector<std::uint8_t>& image, bool internal) {
  const std::string node = internal ? "raw/impedance/calib/internal/binarydata" : "raw/impedance/calib/user/binarydata";
  if (image.empty()) {
    QX_LOG(warning) << "Impedance module: Calibration data is empty and won't be transfered to data server.";
    return false;
  }
  auto cancel = std::make_shared<FileDownloadCancelCallback>(&interruptRequested_);
  getSession().setCancelCallback(cancel);
  try {
    getSession().setVector(NodePath(devicePath(node)), image.data(), 0, image.size());
  } catch (...) {
    getSession().setCancelCallback(nullptr);
    throw;
  }
  getSession().setCancelCallback(nullptr);
  if (cancel->isCancelled()) QX_THROW(QXException("File download interrupted."));
  return true;
}

}  // namespace qorvex
