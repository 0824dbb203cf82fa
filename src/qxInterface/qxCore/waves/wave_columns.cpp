#include "qxInterface/qxCore/waves/wave_columns.hpp"

#include <limits>

#include "logging/logger.hpp"

namespace qorvex {

void logSignalNotFound(const std::string& name) { QX_LOG(error) << "Signal '" << name << "' not found."; }

std::vector<double>& findDoubleColumn(DoubleColumns& columns, const std::string& name,
                                      std::vector<double>& fallback, std::uint64_t samplecount) {
  if (auto it = columns.find(name); it != columns.end()) return it->second;
  logSignalNotFound(name);
  fallback.resize(samplecount, std::numeric_limits<double>::quiet_NaN());
  return fallback;
}

std::vector<std::int64_t>& findIntegerColumn(IntegerColumns& columns, const std::string& name,
                                             std::vector<std::int64_t>& fallback, std::uint64_t samplecount) {
  if (auto it = columns.find(name); it != columns.end()) return it->second;
  logSignalNotFound(name);
  fallback.resize(samplecount, 0);
  return fallback;
}

void setDoubleCell(DoubleColumns& columns, const std::string& name, std::size_t index, double value) {
  auto it = columns.find(name);
  if (it == columns.end()) {
    logSignalNotFound(name);
    return;
  }
  it->second.at(index) = value;
}

void setIntegerCell(IntegerColumns& columns, const std::string& name, std::size_t index, std::int64_t value) {
  auto it = columns.find(name);
  if (it == columns.end()) {
    logSignalNotFound(name);
    return;
  }
  it->second.at(index) = value;
}

}  // namespace qorvex
