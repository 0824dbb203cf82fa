#pragma once
// An instrument's model, family and installed options as one value object.
#include "device/types/device_family.hpp"
#include "device/types/device_option.hpp"
#include "device/types/device_type_code.hpp"
#include "utils/clonable.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qorvex {

namespace detail {

class DeviceTypeImpl : public utils::Clonable<DeviceTypeImpl> {
public:
  DeviceTypeImpl() = default;
  DeviceTypeImpl(DeviceTypeCode type, DeviceFamily family, DeviceOptions options)
      : type(type), family(family), options(std::move(options)) {}

  std::unique_ptr<DeviceTypeImpl> clone() const override { return std::make_unique<DeviceTypeImpl>(*this); }

  DeviceTypeCode type = DeviceTypeCode::None;
  DeviceFamily family = DeviceFamily::None;
  DeviceOptions options;
};

// Built from the features/devtype text and the features/options lines.
class GenericDeviceType : public DeviceTypeImpl {
public:
  GenericDeviceType(const std::string& typeName, const std::vector<std::string>& optionLines);
};

}  // namespace detail

std::unique_ptr<detail::GenericDeviceType> makeGenericDeviceType(const std::string& typeName,
                                                                 const std::string& optionsText);
std::unique_ptr<detail::GenericDeviceType> makeGenericDeviceType(const std::string& typeName,
                                                                 const std::vector<std::string>& optionLines);

class DeviceType {
public:
  DeviceType();
  explicit DeviceType(std::unique_ptr<detail::DeviceTypeImpl> impl);
  DeviceType(const DeviceType& other);
  DeviceType& operator=(const DeviceType& other);
  DeviceType(DeviceType&&) noexcept = default;
  DeviceType& operator=(DeviceType&&) noexcept = default;
  ~DeviceType();

  DeviceTypeCode type() const noexcept { return impl().type; }
  DeviceFamily family() const noexcept { return impl().family; }
  const DeviceOptions& options() const noexcept { return impl().options; }
  bool hasOption(DeviceOption option) const { return impl().options.set.count(option) != 0; }
  std::string typeName() const { return deviceTypeName(impl().type); }
  // A device without a type matches only the empty mask.
  bool matchesFamily(DeviceFamilyMask mask) const noexcept;
  bool isBriskLI() const noexcept { return impl().type == DeviceTypeCode::BriskLI; }

  // Only the type codes are compared.
  friend bool operator==(const DeviceType& a, const DeviceType& b) noexcept { return a.type() == b.type(); }

private:
  // A moved-from object reads as the empty device type.
  const detail::DeviceTypeImpl& impl() const noexcept;

  // Never changed once made: copies share it (a session keeps one per device).
  std::shared_ptr<const detail::DeviceTypeImpl> impl_;
};

void printDeviceType(std::ostream& os, const DeviceType& type);

}  // namespace qorvex
