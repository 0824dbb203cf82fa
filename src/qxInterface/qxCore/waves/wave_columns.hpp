#pragma once
// Named columns of equal length in the module result waves, with the lookup
// that falls back to a placeholder column when a name is missing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorvex {

using DoubleColumns = std::map<std::string, std::vector<double>>;
using IntegerColumns = std::map<std::string, std::vector<std::int64_t>>;

// Error "Signal '<name>' not found."
void logSignalNotFound(const std::string& name);

// The column `name`, or, after the not-found message, `fallback` resized to
// `samplecount` (new elements NaN / 0).
std::vector<double>& findDoubleColumn(DoubleColumns& columns, const std::string& name,
                                      std::vector<double>& fallback, std::uint64_t samplecount);
std::vector<std::int64_t>& findIntegerColumn(IntegerColumns& columns, const std::string& name,
                                             std::vector<std::int64_t>& fallback, std::uint64_t samplecount);

// Writes one cell; a missing column is logged and skipped, a row beyond the
// column throws std::out_of_range.
void setDoubleCell(DoubleColumns& columns, const std::string& name, std::size_t index, double value);
void setIntegerCell(IntegerColumns& columns, const std::string& name, std::size_t index, std::int64_t value);

}  // namespace qorvex
