#include "modules/awg/awg_device.hpp"

#include "modules/awg/mosket_awg.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

namespace detail {

bool BasicAwgDevice::collectCores(AwgModuleSettings& settings, bool /*strict*/) {
  settings.devices = {device_};
  settings.numCores = 1;
  settings.cores.push_back(clone());
  settings.coreIndices.push_back(settings.index);
  return true;
}

// Only the Corvan kind depends on an option: no device read needed here.
template <AwgKind Kind>
SingleCoreAwg<Kind>::SingleCoreAwg(ClientSession& session, const std::string& device)
    : BasicAwgDevice(awgDevicePropsOfKind(Kind, false), session, device) {}

template class SingleCoreAwg<AwgKind::vornik>;
template class SingleCoreAwg<AwgKind::preval>;
template class SingleCoreAwg<AwgKind::taldorQa>;
template class SingleCoreAwg<AwgKind::taldorSg>;
template class SingleCoreAwg<AwgKind::taldorQcSg>;

}  // namespace detail

std::pair<DeviceTypeCode, AwgKind> deviceKindOfDevice(const std::string& device, ClientSession& session,
                                                      SequencerType sequencer) {
  const DeviceType type = queryDeviceTypeAndOptions(session, device);
  return {type.type(), awgKindOf(type.type(), sequencer)};
}

std::unique_ptr<detail::AwgDevice> makeAwgDevice(const std::string& device, DeviceTypeCode type, AwgKind kind,
                                                 SequencerType sequencer, ClientSession& session) {
  switch (kind) {
    case AwgKind::vornik: return std::make_unique<detail::VornikAwg>(session, device);
    case AwgKind::mosket: return std::make_unique<detail::MosketAwg>(type, device, session);
    case AwgKind::preval: return std::make_unique<detail::PrevalAwg>(session, device);
    case AwgKind::taldorQa: return std::make_unique<detail::TaldorQaAwg>(session, device);
    case AwgKind::taldorSg: return std::make_unique<detail::TaldorSgAwg>(session, device);
    case AwgKind::taldorQcSg: return std::make_unique<detail::TaldorQcSgAwg>(session, device);
    case AwgKind::none: break;
  }
  QX_THROW(QXException(unsupportedAwgTypeText(type, sequencer)));
}

void AwgDeviceAccessor::reset(ClientSession& session, const std::string& device, SequencerType sequencer) {
  session_ = &session;
  deviceName_ = device;
  sequencer_ = sequencer;
  kind_.reset();
  device_.reset();
  if (device.empty()) return;
  kind_ = deviceKindOfDevice(device, session, sequencer);
  if (kind_->second != AwgKind::none) device_ = makeAwgDevice(device, kind_->first, kind_->second, sequencer, session);
}

detail::AwgDevice& AwgDeviceAccessor::handleNoValue() const {
  if (device_) return *device_;
  if (deviceName_.empty()) QX_THROW(QXAPIException("The device node must be set."));
  if (!kind_ || kind_->first != DeviceTypeCode::BriskQC) QX_THROW(QXException("Bad access in AwgDeviceAccessor."));
  QX_THROW(QXAPIException("The sequencertype node must be set."));
}

}  // namespace qorvex
