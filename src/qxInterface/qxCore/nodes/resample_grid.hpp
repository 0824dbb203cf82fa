#pragma once
// Sampling the chunks of a node onto a rectangular time grid kept as the last
// chunk of another node of the same element type (the recorder's grid mode).
// Included by qx_data_impl.hpp only.
#include "logging/logger.hpp"
#include "qxInterface/qxCore/nodes/grid_fill_state.hpp"
#include "qxInterface/qxCore/nodes/node_element_traits.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace qorvex {

struct CoreDouble;
struct CoreInteger;
struct CoreAuxInSample;
struct CoreDemodSample;
struct CoreImpedanceSample;

struct GridRequest {
  std::uint64_t start;   // grid time of column 0
  std::uint64_t step;    // ticks between columns
  std::uint64_t trigger;
  std::uint64_t cols;
  std::int32_t mode;       // 2 linear, otherwise nearest
  std::int32_t operation;  // 0 replace, otherwise average repetitions
  bool newChunk;
  std::uint64_t row;
  std::uint64_t rows;
  std::int32_t direction;  // 1 reverse, 2 bidirectional, otherwise forward
};

namespace detail {

template <typename T>
inline constexpr bool kIsAveragingType =
    std::is_same_v<T, CoreDouble> || std::is_same_v<T, CoreAuxInSample> || std::is_same_v<T, CoreDemodSample> ||
    std::is_same_v<T, CoreImpedanceSample>;

// Calls f(field of a, field of b) for every interpolated and averaged field.
template <typename T, typename F>
void forEachAveragedField(T& a, const T& b, F&& f) {
  if constexpr (std::is_same_v<T, CoreDouble>) {
    f(a.value, b.value);
  } else if constexpr (std::is_same_v<T, CoreAuxInSample>) {
    f(a.ch0, b.ch0);
    f(a.ch1, b.ch1);
  } else if constexpr (std::is_same_v<T, CoreDemodSample>) {
    f(a.x, b.x);
    f(a.y, b.y);
    f(a.frequency, b.frequency);
    f(a.phase, b.phase);
    f(a.auxin0, b.auxin0);
    f(a.auxin1, b.auxin1);
  } else if constexpr (std::is_same_v<T, CoreImpedanceSample>) {
    f(a.realz, b.realz);
    f(a.imagz, b.imagz);
    f(a.frequency, b.frequency);
    f(a.phase, b.phase);
    f(a.param0, b.param0);
    f(a.param1, b.param1);
    f(a.drive, b.drive);
    f(a.bias, b.bias);
  }
}

template <typename T>
std::uint64_t ts(const T& e) noexcept {
  return NodeElementTraits<T>::timestamp(e);
}

// The value of grid time g between `earlier` and `later` (step 19 rules).
template <typename T>
T interpolate(const T& earlier, const T& later, std::uint64_t g, std::int32_t mode) {
  const std::uint64_t d = g - ts(earlier);
  const std::uint64_t gap = ts(later) - ts(earlier);
  if constexpr (kIsAveragingType<T> || std::is_same_v<T, CoreInteger>) {
    T value = earlier;
    if (mode == 2) {
      if constexpr (std::is_same_v<T, CoreInteger>) {
        const std::int64_t delta = later.value - earlier.value;
        const float fraction = static_cast<float>(static_cast<std::int64_t>(d)) /
                               static_cast<float>(static_cast<std::int64_t>(gap));
        const float product = static_cast<float>(delta) * fraction;
        value.value = earlier.value + static_cast<std::int64_t>(product >= 0.0f ? product + 0.5f : product - 0.5f);
      } else {
        const double fraction =
            static_cast<double>(static_cast<std::int64_t>(d)) / static_cast<double>(static_cast<std::int64_t>(gap));
        forEachAveragedField(value, later, [fraction](double& v, double l) { v = v + (l - v) * fraction; });
      }
    } else if (d > gap / 2) {
      value = later;
    }
    NodeElementTraits<T>::setTimestamp(value, g);
    return value;
  } else {
    return earlier;
  }
}

}  // namespace detail

// Fills row `row` of the grid in the target's last chunk from the source's
// chunks; returns true when a new grid chunk was appended.
template <typename T>
bool resampleOntoGrid(qxData<T>& target, const qxData<T>& source, GridFillState& state, const GridRequest& r) {
  using detail::ts;
  if (r.step == 0 || r.rows == 0 || r.cols == 0 || r.row >= r.rows) {
    QX_LOG(warning) << "Grid resampling skipped: step " << r.step << ", " << r.cols << " columns, row " << r.row
                    << " of " << r.rows << ".";
    return false;
  }
  const std::uint64_t cells = r.cols * r.rows;
  bool made = false;
  if (target.chunks.empty() || r.newChunk || state.cellCounts.size() != cells) {
    target.chunks.push_back(std::make_shared<qxDataChunk<T>>());
    state.cellCounts.clear();
    state.rowValues.clear();
    state.maxCount = 0;
    made = true;
  }
  auto& chunk = target.lastDataChunk();
  state.cellCounts.resize(cells, 0);
  state.rowValues.resize(r.rows, 0);
  chunk.data.resize(cells, NodeElementTraits<T>::makeDefault());
  chunk.trigger = r.trigger;

  auto position = [&](std::uint64_t c) {
    if (r.direction == 1) return r.cols - 1 - c;
    if (r.direction == 2 && (r.row % 2) == 1) return r.cols - 1 - c;
    return c;
  };
  auto write = [&](std::uint64_t c, const T& value) {
    const std::uint64_t e = r.row * r.cols + position(c);
    T& cell = chunk.data[e];
    std::uint32_t& count = state.cellCounts[e];
    if (r.operation == 0 || count == 0) {
      cell = value;
    } else if constexpr (detail::kIsAveragingType<T>) {
      const double k = static_cast<double>(count);
      const double w = 1.0 / (k + 1.0);
      detail::forEachAveragedField(cell, value, [k, w](double& c, double v) { c = (k * w) * c + w * v; });
    }
    ++count;
    state.maxCount = std::max(state.maxCount, count);
  };

  const std::uint64_t spacing = source.lastChunkSampleSpacing();
  const std::uint64_t windowEnd = r.start + r.cols * r.step;
  if (spacing == r.step && (source.lastChunkTimestamp() - r.start) % r.step == 0) {
    QX_LOG(status) << "Ultra fast grid assignment possible";
    std::uint64_t c = 0;
    for (const auto& sourceChunk : source.chunks) {
      const auto& data = sourceChunk->data;
      auto lo = detail::lowerBoundByTime<T>(data.begin(), data.end(), r.start);
      auto hi = detail::lowerBoundByTime<T>(lo, data.end(), windowEnd);
      for (auto it = lo; it != hi; ++it) {
        while (c < r.cols && detail::signedTicks(r.start + c * r.step, ts(*it)) > 0) ++c;
        if (c >= r.cols) break;
        write(c, *it);
        ++c;
      }
    }
    return made;
  }

  const std::uint64_t halfStep = r.step / 2;
  const std::uint64_t windowStart = r.start < halfStep ? r.start : r.start - halfStep;
  const std::uint64_t searchEnd = windowStart + r.cols * r.step;
  std::uint64_t i = 0;
  const T* earlier = nullptr;
  bool haveGap = false;
  std::uint64_t smallestGap = 0;

  for (const auto& sourceChunk : source.chunks) {
    const auto& data = sourceChunk->data;
    auto lo = detail::lowerBoundByTime<T>(data.begin(), data.end(), windowStart);
    auto hi = detail::lowerBoundByTime<T>(lo, data.end(), searchEnd);
    if (lo != data.begin() && lo != data.end()) --lo;
    if (hi != data.begin() && hi != data.end()) ++hi;
    if (i >= r.cols) return made;
    auto cursor = lo;
    while (true) {
      const std::uint64_t g = r.start + i * r.step;
      std::uint64_t examined = 0;
      std::uint64_t joined = 0;
      T mean{NodeElementTraits<T>::makeDefault()};
      auto join = [&](const T& s) {
        ++joined;
        if (joined == 1) {
          mean = s;
        } else if constexpr (detail::kIsAveragingType<T>) {
          const double w = 1.0 / static_cast<double>(joined);
          const double n1 = static_cast<double>(joined - 1);
          detail::forEachAveragedField(mean, s, [w, n1](double& m, double v) { m = w * v + (n1 * w) * m; });
        }
      };
      const T* later = nullptr;
      auto laterIt = data.end();
      while (cursor != hi) {
        if (detail::signedTicks(g, ts(*cursor)) > 0) {
          later = &*cursor;
          laterIt = cursor;
          break;
        }
        earlier = &*cursor;
        ++cursor;
        ++examined;
        if (examined >= 4 && detail::signedTicks(g, ts(*earlier) + halfStep) >= 0) join(*earlier);
      }
      if (!later) {
        if (data.empty()) break;
        if (cursor != data.begin()) {
          if (!earlier && cursor == data.end()) earlier = &data.back();
          break;
        }
        if (!earlier) break;
        later = &data.front();
        laterIt = data.begin();
      }
      bool skip = !earlier || detail::signedTicks(g, ts(*earlier)) > 0;
      std::uint64_t gap = 0;
      if (!skip) {
        gap = ts(*later) - ts(*earlier);
        if (haveGap && gap >= 2 * smallestGap) skip = true;
      }
      if (!skip) {
        if (joined > 0 && detail::kIsAveragingType<T>) {
          for (auto it = laterIt; it != data.end() && detail::signedTicks(g + halfStep, ts(*it)) < 0; ++it) join(*it);
          NodeElementTraits<T>::setTimestamp(mean, g);
          write(i, mean);
        } else {
          write(i, detail::interpolate(*earlier, *later, g, r.mode));
        }
        smallestGap = haveGap ? std::min(smallestGap, gap) : gap;
        haveGap = true;
      }
      ++i;
      if (i >= r.cols) return made;
    }
  }
  return made;
}

}  // namespace qorvex
