#include "io/protocol/device/qxcom/value_types.hpp"

#include <algorithm>

namespace qorvex {

namespace {

constexpr bool sortedByCode() {
  for (std::size_t i = 1; i < kValueTypeTable.size(); ++i) {
    if (kValueTypeTable[i - 1].code >= kValueTypeTable[i].code) return false;
  }
  return true;
}
static_assert(sortedByCode());

}  // namespace

std::span<const ValueTypeInfo> valueTypeTable() noexcept { return kValueTypeTable; }

const ValueTypeInfo* findValueType(std::uint32_t code) noexcept {
  auto it = std::lower_bound(kValueTypeTable.begin(), kValueTypeTable.end(), code,
                             [](const ValueTypeInfo& e, std::uint32_t c) { return e.code < c; });
  return it != kValueTypeTable.end() && it->code == code ? &*it : nullptr;
}

}  // namespace qorvex
