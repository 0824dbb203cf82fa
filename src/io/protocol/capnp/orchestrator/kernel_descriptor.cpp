#include "io/protocol/capnp/orchestrator/kernel_descriptor.hpp"

#include "io/protocol/capnp/common/uuid.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

KernelDescriptor fromCapnp(const qorvex_capnp::KernelDescriptor::Reader& reader) {
  KernelDescriptor descriptor;
  descriptor.host = reader.getHost();
  descriptor.port = reader.getPort();
  descriptor.uid = fromCapnp(reader.getUid());
  switch (static_cast<std::uint16_t>(reader.getProtocol())) {
    case 0: descriptor.protocol = WireProtocol::binmsg; break;
    case 1: descriptor.protocol = WireProtocol::capnp; break;
    default: QX_THROW(QXException("Unknown client wire protocol"));
  }
  descriptor.sessionProtocolVersion = reader.getSessionProtocolVersion();
  return descriptor;
}

qorvex_capnp::DeviceInterface toCapnpDeviceInterface(DeviceInterfaceSet interfaces) {
  switch (interfaces) {
    case device_interface::none: return qorvex_capnp::DeviceInterface::NONE;
    case device_interface::usb: return qorvex_capnp::DeviceInterface::USB;
    case device_interface::gbe1: return qorvex_capnp::DeviceInterface::IP;
    case device_interface::pcie: return qorvex_capnp::DeviceInterface::PCIE;
    default: return qorvex_capnp::DeviceInterface::UNKNOWN;
  }
}

}  // namespace qorvex
