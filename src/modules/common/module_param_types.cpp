#include "modules/common/module_param_types.hpp"

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace qorvex {

namespace {
template <class T>
std::string streamed(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::int64_t truncatedToInt64(double value) noexcept {
  // A value beyond the int64 range saturates on its own side, so that the
  // range clamps it to that side's bound as it does the same integer; NaN
  // gives the lowest int64.
  if (std::isnan(value)) return std::numeric_limits<std::int64_t>::min();
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

template <class T>
constexpr std::uint32_t elementTypeOf() {
  if constexpr (std::is_same_v<T, double>) return QX_VECTOR_ELEMENT_TYPE_DOUBLE;
  if constexpr (std::is_same_v<T, float>) return QX_VECTOR_ELEMENT_TYPE_FLOAT;
  if constexpr (std::is_same_v<T, std::uint64_t>) return QX_VECTOR_ELEMENT_TYPE_UINT64;
  if constexpr (std::is_same_v<T, std::uint32_t>) return QX_VECTOR_ELEMENT_TYPE_UINT32;
  if constexpr (std::is_same_v<T, std::uint16_t>) return QX_VECTOR_ELEMENT_TYPE_UINT16;
  if constexpr (std::is_same_v<T, std::uint8_t>) return QX_VECTOR_ELEMENT_TYPE_UINT8;
}

template <class T>
bool sameVector(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  if constexpr (std::is_floating_point_v<T>) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  } else {
    return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
  }
}
}  // namespace

// --- integer ---------------------------------------------------------------

ModuleParamInt::ModuleParamInt(std::mutex* ownerMutex, std::string path, std::uint32_t flags,
                               std::function<void()> onChange, std::int64_t value,
                               std::unique_ptr<ModuleValueRefBase<std::int64_t>> reference,
                               ModuleParamRange<std::int64_t> range)
    : ModuleParam(ownerMutex, std::move(path), flags, std::move(onChange)),
      value_(value),
      reference_(std::move(reference)),
      range_(range) {}

std::shared_ptr<QxNode> ModuleParamInt::valueAsNode() const {
  return std::make_shared<qxData<CoreInteger>>(false, CoreInteger{0, value_});
}

void ModuleParamInt::set(std::int64_t value, bool silent) {
  if (value == value_) return;
  if (value < range_.lower) {
    logClampWarning(range_.lowerMessage, path(), streamed(value), streamed(range_.lower));
    value = range_.lower;
  } else if (value > range_.upper) {
    logClampWarning(range_.upperMessage, path(), streamed(value), streamed(range_.upper));
    value = range_.upper;
  }
  bool changed = false;
  {
    std::lock_guard lock(ownerMutex());
    value_ = value;
    changed = reference_->update(value_);
  }
  if (changed && !silent) notifyChange();
  markUpdated();
}

void ModuleParamInt::set(double value, bool silent) { set(truncatedToInt64(value), silent); }

void ModuleParamInt::storeInt(std::int64_t value) {
  {
    std::lock_guard lock(ownerMutex());
    value_ = value;
  }
  markUpdated();
}

// --- double ----------------------------------------------------------------

ModuleParamDouble::ModuleParamDouble(std::mutex* ownerMutex, std::string path, std::uint32_t flags,
                                     std::function<void()> onChange, double value,
                                     std::unique_ptr<ModuleValueRefBase<double>> reference,
                                     ModuleParamRange<double> range)
    : ModuleParam(ownerMutex, std::move(path), flags, std::move(onChange)),
      value_(value),
      reference_(std::move(reference)),
      range_(range) {}

std::shared_ptr<QxNode> ModuleParamDouble::valueAsNode() const {
  return std::make_shared<qxData<CoreDouble>>(false, CoreDouble{0, value_});
}

void ModuleParamDouble::set(std::int64_t value, bool silent) { set(static_cast<double>(value), silent); }

void ModuleParamDouble::set(double value, bool silent) {
  double stored = value;
  if (range_.lower > value) {
    logClampWarning(range_.lowerMessage, path(), streamed(value), streamed(range_.lower));
    stored = range_.lower;
  } else if (value > range_.upper) {
    logClampWarning(range_.upperMessage, path(), streamed(value), streamed(range_.upper));
    stored = range_.upper;
  }
  // Judged on the requested value: a set beyond a bound that the value
  // already holds still counts as a change.
  const bool changed = doubleValueChanged(value_, value);
  bool referenceChanged = false;
  {
    std::lock_guard lock(ownerMutex());
    value_ = stored;
    if (changed) referenceChanged = reference_->update(value_);
  }
  if (!changed) return;
  markUpdated();
  if (referenceChanged && !silent) notifyChange();
}

// --- string ----------------------------------------------------------------

ModuleParamString::ModuleParamString(std::mutex* ownerMutex, std::string path, std::uint32_t flags,
                                     std::function<void()> onChange, std::string value,
                                     std::unique_ptr<ModuleValueRefBase<std::string>> reference)
    : ModuleParam(ownerMutex, std::move(path), flags, std::move(onChange)),
      value_(std::move(value)),
      reference_(std::move(reference)) {}

std::shared_ptr<QxNode> ModuleParamString::valueAsNode() const {
  return std::make_shared<qxData<std::string>>(false, value_);
}

void ModuleParamString::set(std::int64_t value, bool silent) { assign(std::to_string(value), silent); }

void ModuleParamString::set(double value, bool silent) { assign(streamed(value), silent); }

void ModuleParamString::assign(const std::string& text, bool silent) {
  warnIfDeprecated();
  if (text == value_) return;
  bool changed = false;
  {
    std::lock_guard lock(ownerMutex());
    value_ = text;
    changed = reference_->update(value_);
  }
  markUpdated();
  if (changed && !silent) notifyChange();
}

// --- advisor wave ----------------------------------------------------------

ModuleParamCoreAdvisorWave::ModuleParamCoreAdvisorWave(std::mutex* ownerMutex, std::string path,
                                                       std::uint32_t flags)
    : ModuleParam(ownerMutex, std::move(path), flags | module_param_flags::readOnly, nullptr),
      value_(CoreAdvisorWave::defaultConstruct()) {}

std::shared_ptr<QxNode> ModuleParamCoreAdvisorWave::valueAsNode() const {
  auto node = std::make_shared<qxData<CoreAdvisorWave>>(true, value_);
  node->lastChunkHeader()->setFlag(0x10, true);
  return node;
}

void ModuleParamCoreAdvisorWave::setWave(CoreAdvisorWave wave) {
  warnIfDeprecated();
  {
    std::lock_guard lock(ownerMutex());
    std::swap(value_, wave);
  }
  // The old wave goes here, after the lock; a long wave is never held twice
  // more than the caller made it.
  markUpdated();
}

// --- vectors ---------------------------------------------------------------

template <class T>
ModuleParamVector<T>::ModuleParamVector(std::mutex* ownerMutex, std::string path, std::uint32_t flags,
                                        std::function<void()> onChange, std::vector<T> value,
                                        std::unique_ptr<ModuleValueRefBase<std::vector<T>>> reference)
    : ModuleParam(ownerMutex, std::move(path), flags, std::move(onChange)),
      value_(std::move(value)),
      reference_(std::move(reference)) {}

template <class T>
std::shared_ptr<QxNode> ModuleParamVector<T>::valueAsNode() const {
  CoreVectorData vector;
  vector.elementType = elementTypeOf<T>();
  auto bytes = std::make_shared<ByteBuffer>(value_.size() * sizeof(T));
  if (!value_.empty()) std::memcpy(bytes->data(), value_.data(), bytes->size());
  vector.setData(std::move(bytes));
  return std::make_shared<qxData<CoreVectorData>>(false, vector);
}

template <class T>
void ModuleParamVector<T>::set(std::int64_t value, bool) {
  std::lock_guard lock(ownerMutex());
  for (auto& element : value_) element = static_cast<T>(value);
}

template <class T>
void ModuleParamVector<T>::set(double value, bool silent) {
  if constexpr (std::is_floating_point_v<T>) {
    std::lock_guard lock(ownerMutex());
    for (auto& element : value_) element = static_cast<T>(value);
  } else {
    set(truncatedToInt64(value), silent);
  }
}

template <class T>
void ModuleParamVector<T>::set(std::vector<T> value, bool silent) {
  warnIfDeprecated();
  if (sameVector(value, value_)) return;
  bool changed = false;
  {
    std::lock_guard lock(ownerMutex());
    value_ = std::move(value);
    changed = reference_->update(value_);
  }
  markUpdated();
  if (changed && !silent) notifyChange();
}

template class ModuleParamVector<double>;
template class ModuleParamVector<float>;
template class ModuleParamVector<std::uint64_t>;
template class ModuleParamVector<std::uint32_t>;
template class ModuleParamVector<std::uint16_t>;
template class ModuleParamVector<std::uint8_t>;

}  // namespace qorvex
