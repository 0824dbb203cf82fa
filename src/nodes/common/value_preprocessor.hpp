#pragma once
// Converters that bring a vector value into the encoding a node expects
// before it is set. The rules name a preprocessor per node and device; the
// default one passes the vector through untouched.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

class PreprocessedVector {
public:
  explicit PreprocessedVector(std::uint32_t elementType) : elementType_(elementType) {}
  PreprocessedVector(const void* externalData, std::uint32_t elementType, std::uint64_t count)
      : externalData_(externalData), elementType_(elementType), count_(count) {}

  // The caller's data when passed through, else the owned buffer.
  const void* data() const noexcept { return externalData_ != nullptr ? externalData_ : buffer_.data(); }
  // Raises QXTypeMismatchException for an unknown element type and
  // std::length_error for a byte count that does not fit.
  void reserveElements(std::uint64_t elements);

  std::vector<std::uint8_t>& buffer() noexcept { return buffer_; }
  const std::vector<std::uint8_t>& buffer() const noexcept { return buffer_; }
  std::uint32_t elementType() const noexcept { return elementType_; }
  std::uint64_t count() const noexcept { return count_; }
  void setCount(std::uint64_t count) noexcept { count_ = count; }

private:
  std::vector<std::uint8_t> buffer_;
  const void* externalData_ = nullptr;  // not owned
  std::uint32_t elementType_;
  std::uint64_t count_ = 0;
};

// Process-wide objects that live until exit; referred to by plain pointers.
class ValuePreprocessor {
public:
  explicit ValuePreprocessor(std::string name) : name_(std::move(name)) {}
  const std::string& name() const noexcept { return name_; }
  virtual PreprocessedVector preprocess(const void* data, std::uint32_t elementType, std::uint64_t count) const = 0;

protected:
  // Never deleted through this interface.
  ~ValuePreprocessor() = default;

private:
  std::string name_;
};

class DefaultValuePreprocessor final : public ValuePreprocessor {
public:
  DefaultValuePreprocessor() : ValuePreprocessor("DefaultValuePreprocessor") {}
  // Passes the caller's vector through: nothing is copied or checked.
  PreprocessedVector preprocess(const void* data, std::uint32_t elementType, std::uint64_t count) const override;
};

const ValuePreprocessor* defaultPreprocessor();

}  // namespace qorvex
