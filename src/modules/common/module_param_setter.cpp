#include "modules/common/module_param_setter.hpp"

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "modules/common/module_param_types.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cstring>
#include <limits>
#include <type_traits>

namespace qorvex {

namespace {

template <class V>
constexpr const char* kindName() {
  if constexpr (std::is_same_v<V, double>) return "Double";
  if constexpr (std::is_same_v<V, std::int64_t>) return "Integer";
  if constexpr (std::is_same_v<V, std::string>) return "String";
  if constexpr (std::is_same_v<V, std::complex<double>>) return "Complex";
  if constexpr (std::is_same_v<V, CoreVectorData>) return "Vector";
}

template <class Source>
Source readElement(const std::uint8_t* bytes, std::size_t i) {
  Source v;
  std::memcpy(&v, bytes + i * sizeof(Source), sizeof(Source));
  return v;
}

template <class T, class Source>
T convertElement(Source v) {
  if constexpr (std::is_floating_point_v<Source> && !std::is_floating_point_v<T>) {
    // Truncation toward zero through a signed integer whose low bits make the element.
    if constexpr (sizeof(T) <= 2) {
      const auto wide = (v >= -2147483648.0 && v < 2147483648.0) ? static_cast<std::int32_t>(v)
                                                                    : std::numeric_limits<std::int32_t>::min();
      return static_cast<T>(wide);
    } else if constexpr (sizeof(T) == 4) {
      const auto wide = (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
                            ? static_cast<std::int64_t>(v)
                            : std::numeric_limits<std::int64_t>::min();
      return static_cast<T>(wide);
    } else {
      // Full unsigned range: values from 2^63 up keep their top bit, negative
      // ones give the two's complement of their truncation.
      if (v >= 9223372036854775808.0 && v < 18446744073709551616.0) return static_cast<T>(v);
      if (v > -9223372036854775808.0 && v < 9223372036854775808.0) {
        return static_cast<T>(static_cast<std::int64_t>(v));
      }
      return static_cast<T>(std::numeric_limits<std::int64_t>::min());
    }
  } else {
    return static_cast<T>(v);
  }
}

template <class T, class Source>
std::vector<T> convertAll(const ByteBuffer& bytes) {
  const std::size_t n = bytes.size() / sizeof(Source);
  std::vector<T> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(convertElement<T>(readElement<Source>(bytes.data(), i)));
  return out;
}

template <class V>
class ModuleParamSetter final : public threading::Task, public ModuleParamVisitor {
public:
  ModuleParamSetter(std::shared_ptr<ModuleParam> param, V value)
      : param_(std::move(param)), value_(std::move(value)) {}

  void visit(ModuleParamVector<double>& p) override { applyVector(p); }
  void visit(ModuleParamVector<float>& p) override { applyVector(p); }
  void visit(ModuleParamVector<std::uint64_t>& p) override { applyVector(p); }
  void visit(ModuleParamVector<std::uint32_t>& p) override { applyVector(p); }
  void visit(ModuleParamVector<std::uint16_t>& p) override { applyVector(p); }
  void visit(ModuleParamVector<std::uint8_t>& p) override { applyVector(p); }
  void visit(ModuleParamCoreAdvisorWave& p) override { refuse(p); }
  void visit(ModuleParamString& p) override {
    if constexpr (std::is_same_v<V, std::string>) {
      p.setString(value_);
    } else {
      refuse(p);
    }
  }
  void visit(ModuleParamInt& p) override { applyNumber(p); }
  void visit(ModuleParamDouble& p) override { applyNumber(p); }
  void visit(ModuleParam& p) override { applyNumber(p); }

protected:
  void run() override { param_->accept(*this); }

private:
  void applyNumber(ModuleParam& p) {
    if constexpr (std::is_same_v<V, double>) {
      p.setDouble(value_);
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
      p.setInt(value_);
    } else {
      refuse(p);
    }
  }

  template <class T>
  void applyVector(ModuleParamVector<T>& p) {
    if constexpr (std::is_same_v<V, CoreVectorData>) {
      p.set(convertVectorData<T>(value_), false);
    } else {
      refuse(p);
    }
  }

  [[noreturn]] void refuse(ModuleParam& p) {
    QX_THROW(QXTypeMismatchException(std::string("Cannot set a ") + kindName<V>() + " to a " + p.typeName() +
                                     " module parameter for the node " + p.path() + "."));
  }

  std::shared_ptr<ModuleParam> param_;
  V value_;
};

template <class V>
std::unique_ptr<threading::Task> makeSetter(std::shared_ptr<ModuleParam> param, V value) {
  return std::make_unique<ModuleParamSetter<V>>(std::move(param), std::move(value));
}

}  // namespace

template <class T>
std::vector<T> convertVectorData(const CoreVectorData& data) {
  const auto& buffer = data.data();
  if (!buffer) return {};
  switch (data.elementType) {
    case QX_VECTOR_ELEMENT_TYPE_UINT8: return convertAll<T, std::uint8_t>(*buffer);
    case QX_VECTOR_ELEMENT_TYPE_UINT16: return convertAll<T, std::uint16_t>(*buffer);
    case QX_VECTOR_ELEMENT_TYPE_UINT32: return convertAll<T, std::uint32_t>(*buffer);
    case QX_VECTOR_ELEMENT_TYPE_UINT64: return convertAll<T, std::uint64_t>(*buffer);
    case QX_VECTOR_ELEMENT_TYPE_FLOAT: return convertAll<T, float>(*buffer);
    case QX_VECTOR_ELEMENT_TYPE_DOUBLE: return convertAll<T, double>(*buffer);
    case QX_VECTOR_ELEMENT_TYPE_ASCIIZ: return convertAll<T, std::int8_t>(*buffer);
    default: return {};
  }
}

template std::vector<double> convertVectorData<double>(const CoreVectorData&);
template std::vector<float> convertVectorData<float>(const CoreVectorData&);
template std::vector<std::uint64_t> convertVectorData<std::uint64_t>(const CoreVectorData&);
template std::vector<std::uint32_t> convertVectorData<std::uint32_t>(const CoreVectorData&);
template std::vector<std::uint16_t> convertVectorData<std::uint16_t>(const CoreVectorData&);
template std::vector<std::uint8_t> convertVectorData<std::uint8_t>(const CoreVectorData&);

std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, double value) {
  return makeSetter(std::move(param), value);
}
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, std::int64_t value) {
  return makeSetter(std::move(param), value);
}
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, std::string value) {
  return makeSetter(std::move(param), std::move(value));
}
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param,
                                                       std::complex<double> value) {
  return makeSetter(std::move(param), value);
}
std::unique_ptr<threading::Task> makeModuleParamSetter(std::shared_ptr<ModuleParam> param, CoreVectorData value) {
  return makeSetter(std::move(param), std::move(value));
}

}  // namespace qorvex
