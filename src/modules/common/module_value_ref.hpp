#pragma once
// Value references mirror a parameter's freshly stored value into a member of
// the module that owns the parameter, so the module's loop reads its settings
// as plain members. update() returns whether the member changed; it may adjust
// the stored value in place (the unsigned references clamp it).
#include <cstdint>
#include <limits>
#include <type_traits>
#include <string>
#include <vector>

namespace qorvex {

// True when the values differ by more than 1e-12 relative to b, or when
// exactly one of them is NaN, or exactly one is infinite.
bool doubleValueChanged(double a, double b) noexcept;

template <class T>
class ModuleValueRefBase {
public:
  virtual ~ModuleValueRefBase() = default;
  virtual bool update(T& value) = 0;
};

// Bound to nothing: every stored value counts as a change.
template <class T>
class ModuleValueRefVoid final : public ModuleValueRefBase<T> {
public:
  bool update(T&) override { return true; }
};

// Integer parameters bound to a member of type M.
template <class M>
class ModuleValueIntRef final : public ModuleValueRefBase<std::int64_t> {
public:
  explicit ModuleValueIntRef(M* member) : member_(member) {}

  bool update(std::int64_t& value) override {
    if constexpr (std::is_same_v<M, bool>) {
      const bool next = value != 0;
      const bool changed = *member_ != next;
      *member_ = next;
      return changed;
    } else if constexpr (std::is_unsigned_v<M>) {
      // Both unsigned kinds keep to the 32-bit range; silently.
      constexpr std::int64_t upper = std::numeric_limits<std::uint32_t>::max();
      if (value < 0) value = 0;
      if (value > upper) value = upper;
      const auto next = static_cast<M>(value);
      const bool changed = *member_ != next;
      *member_ = next;
      return changed;
    } else {
      // An int32 member takes the low 32 bits; the parameter keeps the full value.
      const auto next = static_cast<M>(value);
      const bool changed = *member_ != next;
      *member_ = next;
      return changed;
    }
  }

private:
  M* member_;
};

template <class T>
class ModuleValueRef;

template <>
class ModuleValueRef<double> final : public ModuleValueRefBase<double> {
public:
  explicit ModuleValueRef(double* member) : member_(member) {}
  bool update(double& value) override {
    const bool changed = doubleValueChanged(*member_, value);
    *member_ = value;
    return changed;
  }

private:
  double* member_;
};

template <>
class ModuleValueRef<std::string> final : public ModuleValueRefBase<std::string> {
public:
  explicit ModuleValueRef(std::string* member) : member_(member) {}
  bool update(std::string& value) override {
    const bool changed = *member_ != value;
    *member_ = value;
    return changed;
  }

private:
  std::string* member_;
};

}  // namespace qorvex
