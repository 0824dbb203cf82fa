#pragma once
// The stored properties of one device as indented JSON text, every scalar a
// string, as the Boost.PropertyTree writer makes it.
#include "discovery/device_properties.hpp"

#include <string>

namespace qorvex {

std::string devicePropertiesToJson(const DeviceProperties& properties);

}  // namespace qorvex
