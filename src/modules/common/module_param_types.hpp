#pragma once
// The concrete parameter kinds: integer, double, text, advisor wave and
// vectors. Sets never fail on the value: numbers outside the range are
// clamped with a warning, and only real changes run the on-change callback.
#include "modules/common/module_param.hpp"
#include "modules/common/module_param_visitor.hpp"
#include "modules/common/module_value_ref.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

class ModuleParamInt final : public ModuleParam {
public:
  ModuleParamInt(std::mutex* ownerMutex, std::string path, std::uint32_t flags, std::function<void()> onChange,
                 std::int64_t value, std::unique_ptr<ModuleValueRefBase<std::int64_t>> reference,
                 ModuleParamRange<std::int64_t> range);

  std::shared_ptr<QxNode> valueAsNode() const override;
  std::string typeName() const override { return "Integer (64 bit)"; }
  void accept(ModuleParamVisitor& visitor) override { visitor.visit(*this); }
  void set(std::int64_t value, bool silent) override;
  // Truncates toward zero; NaN and values beyond int64 give the lowest int64.
  void set(double value, bool silent) override;

  void setIntSilently(std::int64_t value) { set(value, true); }
  // Stores without range, change test, reference or callback.
  void storeInt(std::int64_t value);
  std::int64_t getInt() const noexcept { return value_; }
  double getIntAsDouble() const noexcept { return static_cast<double>(value_); }
  const ModuleParamRange<std::int64_t>& range() const noexcept { return range_; }

private:
  std::int64_t value_;
  std::unique_ptr<ModuleValueRefBase<std::int64_t>> reference_;
  ModuleParamRange<std::int64_t> range_;
};

class ModuleParamDouble final : public ModuleParam {
public:
  ModuleParamDouble(std::mutex* ownerMutex, std::string path, std::uint32_t flags, std::function<void()> onChange,
                    double value, std::unique_ptr<ModuleValueRefBase<double>> reference,
                    ModuleParamRange<double> range);

  std::shared_ptr<QxNode> valueAsNode() const override;
  std::string typeName() const override { return "Double"; }
  void accept(ModuleParamVisitor& visitor) override { visitor.visit(*this); }
  void set(std::int64_t value, bool silent) override;
  void set(double value, bool silent) override;

  void setDoubleSilently(double value) { set(value, true); }
  double getDouble() const noexcept { return value_; }
  const ModuleParamRange<double>& range() const noexcept { return range_; }

private:
  double value_;
  std::unique_ptr<ModuleValueRefBase<double>> reference_;
  ModuleParamRange<double> range_;
};

class ModuleParamString final : public ModuleParam {
public:
  ModuleParamString(std::mutex* ownerMutex, std::string path, std::uint32_t flags, std::function<void()> onChange,
                    std::string value, std::unique_ptr<ModuleValueRefBase<std::string>> reference);

  std::shared_ptr<QxNode> valueAsNode() const override;
  std::string typeName() const override { return "String"; }
  void accept(ModuleParamVisitor& visitor) override { visitor.visit(*this); }
  // Decimal text of the integer; the double in general format, 6 digits.
  void set(std::int64_t value, bool silent) override;
  void set(double value, bool silent) override;

  void setString(const std::string& text) { assign(text, false); }
  void assign(const std::string& text, bool silent);
  std::string getString() const { return value_; }

private:
  std::string value_;
  std::unique_ptr<ModuleValueRefBase<std::string>> reference_;
};

// Always read-only; published by the advisors.
class ModuleParamCoreAdvisorWave final : public ModuleParam {
public:
  ModuleParamCoreAdvisorWave(std::mutex* ownerMutex, std::string path, std::uint32_t flags);

  std::shared_ptr<QxNode> valueAsNode() const override;
  std::string typeName() const override { return "QXAdvisorWave"; }
  void accept(ModuleParamVisitor& visitor) override { visitor.visit(*this); }
  void set(std::int64_t, bool) override {}
  void set(double, bool) override {}

  // Takes the wave over (moved in, no copy of a long wave).
  void setWave(CoreAdvisorWave wave);
  const CoreAdvisorWave& getWave() const noexcept { return value_; }

private:
  CoreAdvisorWave value_;
};

// Vectors of double, float, uint64, uint32, uint16 or uint8.
template <class T>
class ModuleParamVector final : public ModuleParam {
public:
  ModuleParamVector(std::mutex* ownerMutex, std::string path, std::uint32_t flags, std::function<void()> onChange,
                    std::vector<T> value, std::unique_ptr<ModuleValueRefBase<std::vector<T>>> reference);

  std::shared_ptr<QxNode> valueAsNode() const override;
  std::string typeName() const override { return "QXVectorData"; }
  void accept(ModuleParamVisitor& visitor) override { visitor.visit(*this); }
  // The number goes into every element; length, mark and callback untouched.
  void set(std::int64_t value, bool silent) override;
  void set(double value, bool silent) override;
  // Replaces the vector when it differs (a NaN element always differs).
  void set(std::vector<T> value, bool silent = false);
  // The setter of vector values: from the user through the framework and
  // from the module's own handlers; the handler runs after the lock is released.
  void setVector(std::vector<T> value) { set(std::move(value), false); }

  const std::vector<T>& getVector() const noexcept { return value_; }

private:
  std::vector<T> value_;
  std::unique_ptr<ModuleValueRefBase<std::vector<T>>> reference_;
};

extern template class ModuleParamVector<double>;
extern template class ModuleParamVector<float>;
extern template class ModuleParamVector<std::uint64_t>;
extern template class ModuleParamVector<std::uint32_t>;
extern template class ModuleParamVector<std::uint16_t>;
extern template class ModuleParamVector<std::uint8_t>;

}  // namespace qorvex
