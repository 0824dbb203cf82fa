#include "modules/sweeper/sweeper_grid.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include "modules/sweeper/device_paths.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

namespace {

// The last band reaches a hair above 8.5 GHz so that 8.5 GHz itself is inside.
constexpr double kTopOfBands = 8500000000.001;

RfBandTable buildBandTable() {
  RfBandTable table{{0.0, 8e8, 0.0}};
  // Below 2.2 GHz the centre lies above its band, 10 MHz beyond its end.
  while (table.back().high < 2.2e9) {
    const double a = table.back().high;
    const double c = std::floor((a + 2e8) / 1e8) * 1e8;
    table.push_back({a, std::min(c - 1e7, 2.2e9), c});
  }
  // From 2.2 GHz on it lies below, the band reaching 200 MHz above it.
  while (table.back().high <= 8e9) {
    const double a = table.back().high;
    const double c = std::floor((a - 1e7) / 1e8) * 1e8;
    table.push_back({a, std::min(c + 2e8, kTopOfBands), c});
  }
  if (table.back().high < kTopOfBands) table.push_back({table.back().high, kTopOfBands, 8e9});
  return table;
}

}  // namespace

void throwSettingNotANumber(const std::string& path) {
  QX_THROW(QXAPIException("The setting of " + path + " is not a number."));
}

void checkValidNumPoints(std::uint64_t count) {
  if (count < 2) QX_THROW(QXAPIException("At least two samples must be recorded in a sweep."));
}

SweepGrid makeLinearGrid(double start, double stop, std::uint64_t count) {
  checkValidNumPoints(count);
  const double step = (stop - start) / static_cast<double>(count - 1);
  SweepGrid grid(count);
  for (std::uint64_t i = 0; i < count; ++i) grid[i] = static_cast<double>(i) * step + start;
  return grid;
}

SweepGrid makeLogarithmicGrid(double start, double stop, std::uint64_t count) {
  checkValidNumPoints(count);
  if (start < 0 || stop < 0) QX_THROW(QXAPIException("For negative grid values only linear sweeps are supported."));
  const double s = start > 1e-15 ? start : 1e-15;
  const double e = stop > 1e-12 ? stop : 1e-12;
  const double a = std::log10(s);
  const double step = (std::log10(e) - a) / static_cast<double>(count - 1);
  SweepGrid grid(count);
  for (std::uint64_t i = 0; i < count; ++i) grid[i] = std::pow(10.0, static_cast<double>(i) * step + a);
  return grid;
}

SweepGrid binaryScanOrder(SweepGrid grid) {
  const std::size_t n = grid.size();
  if (n <= 2) return grid;
  SweepGrid out;
  out.reserve(n);
  out.push_back(grid.front());
  out.push_back(grid.back());
  // Spans (first, length), halved breadth first so that the coarse picture comes first.
  std::deque<std::pair<std::size_t, std::size_t>> spans{{1, n - 2}};
  while (!spans.empty()) {
    const auto [first, length] = spans.front();
    spans.pop_front();
    const std::size_t middle = (length - 1) / 2;
    out.push_back(grid[first + middle]);
    if (middle != 0) spans.emplace_back(first, middle);
    const std::size_t right = length - middle - 1;
    if (right != 0) spans.emplace_back(first + middle + 1, right);
  }
  return out;
}

SweepGrid bidirectionalScanOrder(SweepGrid grid) {
  if (grid.empty()) return grid;
  const std::size_t n = grid.size();
  grid.reserve(2 * n - 1);
  for (std::size_t i = n - 1; i-- > 0;) grid.push_back(grid[i]);
  return grid;
}

SweepGrid reverseScanOrder(SweepGrid grid) {
  std::reverse(grid.begin(), grid.end());
  return grid;
}

SweepGrid makeGrid(double start, double stop, std::uint64_t count, std::int64_t xmapping) {
  switch (xmapping) {
    case 0: return makeLinearGrid(start, stop, count);
    case 1: return makeLogarithmicGrid(start, stop, count);
    default: QX_THROW(QXAPIException("Unknown xmapping."));
  }
}

SweepGrid applyScanOrder(SweepGrid grid, std::int64_t scan) {
  switch (scan) {
    case 0: return grid;
    case 1: return binaryScanOrder(std::move(grid));
    case 2: return bidirectionalScanOrder(std::move(grid));
    case 3: return reverseScanOrder(std::move(grid));
    default: QX_THROW(QXAPIException("Unknown scan."));
  }
}

const RfBandTable& rfBandTable() {
  static const auto& table = *new RfBandTable(buildBandTable());
  return table;
}

const RfBand& findRfBand(const RfBandTable& table, double frequency) {
  const auto it = std::lower_bound(table.begin(), table.end(), frequency,
                                   [](const RfBand& band, double f) { return band.high < f; });
  // NaN would otherwise land in the first band.
  if (it == table.end() || std::isnan(frequency)) {
    QX_THROW(QXAPIException("Frequency " + std::to_string(frequency) + " Hz lies outside the RF bands."));
  }
  return *it;
}

std::string normalizeGridNode(const std::string& gridNode) {
  static const auto& root = *new boost::regex("^(/dev[0-9]+/|/qx/)");
  std::string path = gridNode;
  if (!path.empty() && path.back() == '/') path.pop_back();
  boost::smatch match;
  if (boost::regex_search(path, match, root)) {
    path.erase(0, static_cast<std::size_t>(match.length(0)));
  } else if (!path.empty() && path.front() == '/') {
    path.erase(0, 1);
  }
  return path;
}

bool isMultibandGridNode(const std::string& relativePath) {
  static const auto& multiband = *new boost::regex("multiband/sigins/[0-9]/oscs/[0-9]");
  return boost::regex_search(relativePath, multiband);
}

GridSettings makeGridSettings(const SweepGrid& grid, const std::string& gridNode, const RfBandTable& bands) {
  const std::string node = normalizeGridNode(gridNode);
  if (isMultibandGridNode(node)) return expandMultibandGridSettings(splitIntoCenterAndOffset(grid, bands), gridNode);
  GridSettings settings;
  settings.reserve(grid.size());
  for (double v : grid) settings.push_back({GridSetting{node, v}});
  return settings;
}

std::optional<std::uint64_t> pathRegexGroup(const std::string& relativePath, const boost::regex& expression,
                                            int group) {
  boost::smatch match;
  if (!boost::regex_search(relativePath, match, expression) || !match[group].matched) return std::nullopt;
  return std::stoull(match[group].str());
}

}  // namespace qorvex
