#include "io/protocol/device/qxcom/value_types.hpp"

#include <algorithm>
#include <array>

namespace qorvex {

namespace {

using L = ValueLayout;

// Layouts of the records in the value area (little-endian):
//   1, 2      f64 / i64
//   32, 33    ts u64, f64 / i64
//   34        ts u64, re f64, im f64
//   3         ts, x, y, frequency, phase (f64), dio u32, trigger u32, auxin0, auxin1 (f64)
//   5         ts, ch0, ch1 (f64)
//   6         ts, bits u32, reserved u32
//   46        ts, counter i32, trigger u32
//   47        ts, sampletick u64, trigger, missedtriggers, awgtrigger, dio, sequenceindex (u32), pad
//   68        ts, realz, imagz, frequency, phase (f64), flags u32, trigger u32, param0, param1, drive, bias (f64)
//   50        ts, sampletimestamp u64, command u16, resultcode u16, tag u32
//   16        action u32, name char[32]
//   48        ts, action u32, name char[36]
//   7         length u32, bytes
//   38        ts, length u32, bytes
//   8         48-byte header, bins of 32 bytes
//   4, 35, 36 scope shots (header and samples of their own)
//   67, 69-72 vector transfer blocks of 304 bytes
constexpr std::array<ValueTypeInfo, 29> kTable{{
    {0, "none", L::None, 0, 0, false},
    {1, "double", L::Records, 8, 0, false},
    {2, "integer", L::Records, 8, 0, false},
    {3, "demodulator sample", L::Records, 64, 0, true},
    {4, "scope wave", L::SingleRecord, 0, 0, false},
    {5, "auxiliary-input sample", L::Records, 24, 0, true},
    {6, "DIO sample", L::Records, 16, 0, true},
    {7, "byte array", L::SingleRecord, 4, 1, false},
    {8, "PWA wave", L::SingleRecord, 48, 32, true},
    {16, "tree change", L::Records, 36, 0, false},
    {32, "double with timestamp", L::Records, 16, 0, true},
    {33, "integer with timestamp", L::Records, 16, 0, true},
    {34, "complex with timestamp", L::Records, 24, 0, true},
    {35, "scope wave with timestamp", L::SingleRecord, 0, 0, true},
    {36, "scope wave extended", L::SingleRecord, 0, 0, true},
    {38, "byte array with timestamp", L::SingleRecord, 12, 1, true},
    {46, "counter sample", L::Records, 16, 0, true},
    {47, "trigger sample", L::Records, 40, 0, true},
    {48, "tree change with timestamp", L::Records, 48, 0, true},
    {50, "asynchronous reply", L::Records, 24, 0, true},
    {64, "sweeper wave", L::None, 0, 0, true},
    {65, "spectrum wave", L::None, 0, 0, true},
    {66, "advisor wave", L::None, 0, 0, true},
    {67, "vector data", L::Records, 304, 0, true},
    {68, "impedance sample", L::Records, 80, 0, true},
    {69, "Brisk waveform vector", L::Records, 304, 0, true},
    {70, "Brisk result logger vector", L::Records, 304, 0, true},
    {71, "Brisk scope vector", L::Records, 304, 0, true},
    {72, "Brisk demodulator vector", L::Records, 304, 0, true},
}};

static_assert(std::is_sorted(kTable.begin(), kTable.end(),
                             [](const ValueTypeInfo& a, const ValueTypeInfo& b) { return a.code < b.code; }));

}  // namespace

std::span<const ValueTypeInfo> valueTypeTable() noexcept { return kTable; }

const ValueTypeInfo* findValueType(std::uint32_t code) noexcept {
  auto it = std::lower_bound(kTable.begin(), kTable.end(), code,
                             [](const ValueTypeInfo& e, std::uint32_t c) { return e.code < c; });
  return it != kTable.end() && it->code == code ? &*it : nullptr;
}

}  // namespace qorvex
