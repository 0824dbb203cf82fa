#include "modules/awg/mosket_awg.hpp"

#include "io/protocol/session/path_expression_list.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"
#include "utils/path/path_substitutions.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

namespace qorvex {

namespace {

std::string devicePath(const std::string& pathTemplate, const std::string& device) {
  return PathSubstitutions("device", device).apply(pathTemplate);
}

bool handleError(bool strict, const std::string& message) {
  if (strict) QX_THROW(QXException(message));
  return false;
}

}  // namespace

std::uint64_t getNumCombinedCores(DeviceTypeCode type) {
  if (type == DeviceTypeCode::Corvan4) return 2;
  if (type == DeviceTypeCode::Corvan8) return 4;
  QX_THROW(QXException(unsupportedAwgTypeMessage(type, SequencerType::automatic)));
}

std::uint64_t getMasterIndex(DeviceTypeCode type) {
  if (type == DeviceTypeCode::Corvan4) return 0;
  if (type == DeviceTypeCode::Corvan8) return 3;
  QX_THROW(QXException(unsupportedAwgTypeMessage(type, SequencerType::automatic)));
}

bool readFifoPlay(const std::string& device, ClientSession& session) {
  const std::string path = devicePath("/$device$/raw/system/awg/fifoplay", device);
  PathExpressionList paths(std::vector<std::string>{path});
  if (session.listNodes(paths, 0).empty()) return false;
  return session.getInt(NodePath(path)) != 0;
}

namespace detail {

MosketAwg::MosketAwg(DeviceTypeCode type, const std::string& device, ClientSession& session)
    : AwgDevice(
          [&] {
            DeviceTypeHolder source{&session, device};
            return makeAwgDeviceProps(source, SequencerType::automatic);
          }(),
          session, device),
      numCombinedCores_(getNumCombinedCores(type)),
      masterIndex_(getMasterIndex(type)),
      fifoPlay_(readFifoPlay(device, session)) {}

double MosketAwg::sampleRate() {
  return session_->getDouble(NodePath(devicePath("/$device$/system/clocks/sampleclock/freq", device_)));
}

bool MosketAwg::collectCores(AwgModuleSettings& settings, bool strict) {
  const std::string groupingPath = devicePath("/$device$/system/awg/channelgrouping", device_);
  const std::int64_t grouping = session_->getInt(NodePath(groupingPath));
  if (grouping == -1) {
    if (!checkMdsGroup(settings, strict)) return false;
    if (strict) {
      for (const auto& d : settings.devices)
        session_->setInt(NodePath(devicePath("/$device$/system/awg/channelgrouping", d)), -1);
    }
    collectGroupCores(settings);
    return true;
  }
  settings.devices = {device_};
  std::uint64_t g = static_cast<std::uint64_t>(grouping);
  if (g >= 3) {
    QX_LOG(warning) << "Invalid channel grouping value: " << grouping;
    g = 0;
  }
  settings.numCores = std::uint64_t{1} << g;
  auto self = std::make_shared<MosketAwg>(*this);
  for (std::uint64_t k = 0; k < settings.numCores; ++k) {
    settings.cores.push_back(self);
    settings.coreIndices.push_back(settings.index * settings.numCores + k);
  }
  return true;
}

bool MosketAwg::checkMdsGroup(AwgModuleSettings& settings, bool strict) {
  if (settings.mdsGroup < 0) {
    return handleError(strict, "The synchronization group has not been set. The parameter 'mds/group' must be set to "
                               "a group number (0 or more) for devices whose channel grouping is -1.");
  }
  PathSubstitutions group("group", std::to_string(settings.mdsGroup));
  const std::string list = session_->getString(NodePath(group.apply("/QX/MDS/GROUPS/$group$/DEVICES")));
  settings.devices.clear();
  boost::split(settings.devices, list, boost::is_any_of(","), boost::token_compress_on);
  if (settings.devices.size() == 1 && settings.devices.front().empty()) settings.devices.clear();
  if (settings.devices.empty()) return handleError(strict, "No synchronized devices found.");
  if (settings.devices.size() == 1) return handleError(strict, "Not enough synchronized devices found.");
  if (session_->getInt(NodePath(group.apply("/QX/MDS/GROUPS/$group$/STATUS"))) != 2)
    return handleError(strict, "MDS devices not synchronized.");
  for (const auto& d : settings.devices) {
    if (deviceKindOfDevice(d, *session_, SequencerType::automatic).second != props_.kind ||
        readFifoPlay(d, *session_) != fifoPlay_)
      return handleError(strict, "Devices to be synchronized are incompatible.");
  }
  return true;
}

void MosketAwg::collectGroupCores(AwgModuleSettings& settings) {
  settings.numCores = 0;
  bool first = true;
  for (const auto& d : settings.devices) {
    const DeviceTypeCode type = deviceKindOfDevice(d, *session_, SequencerType::automatic).first;
    const std::uint64_t cores = getNumCombinedCores(type);
    settings.numCores += cores;
    auto device = std::make_shared<MosketAwg>(type, d, *session_);
    for (std::uint64_t k = 0; k < cores; ++k) {
      settings.cores.push_back(device);
      settings.coreIndices.push_back(k);
    }
    if (first) settings.masterIndex = getMasterIndex(type);
    first = false;
  }
}

}  // namespace detail
}  // namespace qorvex
