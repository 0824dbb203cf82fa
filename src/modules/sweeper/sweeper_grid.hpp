#pragma once
// Sweep grids: linear and logarithmic point rules, the scan orders, the RF
// band table and the per-point node settings a grid stands for.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/regex.hpp>

namespace qorvex {

using SweepGrid = std::vector<double>;

// A node setting relative to the device root: integer (index 0) or double (index 1).
struct GridSetting {
  std::string path;
  std::variant<std::int64_t, double> value;

  bool operator==(const GridSetting&) const = default;
};
using GridSettingsList = std::vector<GridSetting>;

// Throws QXAPIException "The setting of <path> is not a number.".
[[noreturn]] void throwSettingNotANumber(const std::string& path);

// The number a setting of the node at `path` holds, as a double: integers
// convert, any other kind of value is refused with the path.
template <class... Kinds>
double settingNumber(const std::string& path, const std::variant<Kinds...>& value) {
  return std::visit(
      [&path](const auto& v) -> double {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) {
          return static_cast<double>(v);
        } else {
          throwSettingNotANumber(path);
        }
      },
      value);
}
// One list per grid point, in grid order.
using GridSettings = std::vector<GridSettingsList>;

// [low, high] of RF frequencies reached with the synthesizer at `centre`, in Hz.
struct RfBand {
  double low;
  double high;
  double centre;
};
using RfBandTable = std::vector<RfBand>;

// Throws QXAPIException "At least two samples must be recorded in a sweep." below 2.
void checkValidNumPoints(std::uint64_t count);
SweepGrid makeLinearGrid(double start, double stop, std::uint64_t count);
// Negative start or stop throws "For negative grid values only linear sweeps are supported.".
SweepGrid makeLogarithmicGrid(double start, double stop, std::uint64_t count);

SweepGrid binaryScanOrder(SweepGrid grid);
SweepGrid bidirectionalScanOrder(SweepGrid grid);
SweepGrid reverseScanOrder(SweepGrid grid);

// Codes of "xmapping" (0 linear, 1 log) and "scan" (0 sequential, 1 binary,
// 2 bidirectional, 3 reverse); other codes throw "Unknown xmapping." / "Unknown scan.".
SweepGrid makeGrid(double start, double stop, std::uint64_t count, std::int64_t xmapping);
SweepGrid applyScanOrder(SweepGrid grid, std::int64_t scan);

// Built once per process; contiguous, ascending, 75 bands up to 8500000000.001 Hz.
const RfBandTable& rfBandTable();
// The band holding `frequency`: the first whose high is not below it. Throws
// QXAPIException naming the frequency when it lies above the last band.
const RfBand& findRfBand(const RfBandTable& table, double frequency);

// Relative form: one trailing "/" dropped, then the "/devN/" or "/qx/" root
// (lower case only) or one leading "/".
std::string normalizeGridNode(const std::string& gridNode);
bool isMultibandGridNode(const std::string& relativePath);
GridSettings makeGridSettings(const SweepGrid& grid, const std::string& gridNode, const RfBandTable& bands);

// The integer of group `group` when the expression is found in the path and
// the group took part.
std::optional<std::uint64_t> pathRegexGroup(const std::string& relativePath, const boost::regex& expression,
                                            int group);

}  // namespace qorvex
