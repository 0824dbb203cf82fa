#include "io/protocol/device/qxcom/value_types.hpp"

#include <array>
#include <cstdint>

namespace qorvex {

namespace {

constexpr bool sortedByCode() {
  for (std::size_t i = 1; i < kValueTypeTable.size(); ++i) {
    if (kValueTypeTable[i - 1].code >= kValueTypeTable[i].code) return false;
  }
  return true;
}
static_assert(sortedByCode());

// Every polled message looks its code up: by index, not by search.
constexpr std::uint32_t kIndexedCodes = 128;
constexpr auto kIndexByCode = [] {
  std::array<std::int8_t, kIndexedCodes> index{};
  index.fill(-1);
  for (std::size_t i = 0; i < kValueTypeTable.size(); ++i) index[kValueTypeTable[i].code] = static_cast<std::int8_t>(i);
  return index;
}();
static_assert(kValueTypeTable.back().code < kIndexedCodes && kValueTypeTable.size() <= 127);

}  // namespace

std::span<const ValueTypeInfo> valueTypeTable() noexcept { return kValueTypeTable; }

const ValueTypeInfo* findValueType(std::uint32_t code) noexcept {
  if (code >= kIndexedCodes || kIndexByCode[code] < 0) return nullptr;
  return &kValueTypeTable[static_cast<std::size_t>(kIndexByCode[code])];
}

}  // namespace qorvex
