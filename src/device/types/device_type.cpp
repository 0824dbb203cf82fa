#include "device/types/device_type.hpp"

namespace qorvex {

namespace detail {

GenericDeviceType::GenericDeviceType(const std::string& typeName, const std::vector<std::string>& optionLines) {
  type = toDeviceTypeCode(typeName);
  family = toDeviceFamily(typeName);
  // Without a type name the option lines mean nothing and are ignored.
  if (type != DeviceTypeCode::None) {
    options = buildDeviceOptions(optionLines, family);
  } else {
    options.family = family;
  }
}

}  // namespace detail

std::unique_ptr<detail::GenericDeviceType> makeGenericDeviceType(const std::string& typeName,
                                                                 const std::string& optionsText) {
  return makeGenericDeviceType(typeName, splitOptionLines(optionsText));
}

std::unique_ptr<detail::GenericDeviceType> makeGenericDeviceType(const std::string& typeName,
                                                                 const std::vector<std::string>& optionLines) {
  return std::make_unique<detail::GenericDeviceType>(typeName, optionLines);
}

DeviceType::DeviceType() : impl_(std::make_shared<const detail::DeviceTypeImpl>()) {}
DeviceType::DeviceType(std::unique_ptr<detail::DeviceTypeImpl> impl)
    : impl_(impl ? std::shared_ptr<const detail::DeviceTypeImpl>(std::move(impl))
                 : std::make_shared<const detail::DeviceTypeImpl>()) {}
DeviceType::DeviceType(const DeviceType& other) = default;
DeviceType& DeviceType::operator=(const DeviceType& other) = default;
DeviceType::~DeviceType() = default;

const detail::DeviceTypeImpl& DeviceType::impl() const noexcept {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& empty = *new detail::DeviceTypeImpl();
  return impl_ ? *impl_ : empty;
}

bool DeviceType::matchesFamily(DeviceFamilyMask mask) const noexcept {
  if (impl().type == DeviceTypeCode::None) return mask == 0;
  return (mask & toMask(impl().family)) != 0;
}

void printDeviceType(std::ostream& os, const DeviceType& type) { os << type.typeName(); }

}  // namespace qorvex
