#pragma once
// Owned attribute values and the ordered attribute list of spans and events.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qorvex::tracing {

using AttributeValue = std::variant<bool, std::int64_t, double, std::string>;

// Keys keep the order of their first setting; setting a key again replaces
// its value in place, so the exported order is stable.
class Attributes {
public:
  using Entry = std::pair<std::string, AttributeValue>;

  void set(std::string_view key, AttributeValue value) {
    for (auto& e : entries_) {
      if (e.first == key) {
        e.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::string(key), std::move(value));
  }
  const AttributeValue* find(std::string_view key) const {
    for (const auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }

private:
  std::vector<Entry> entries_;
};

}  // namespace qorvex::tracing
