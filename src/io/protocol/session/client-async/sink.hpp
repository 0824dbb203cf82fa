#pragma once
// Where received values are handed on. The reader is valid only during the
// call: a sink that keeps the value copies it.
namespace qorvex {

template <typename Reader>
class Sink {
public:
  virtual ~Sink() = default;
  virtual void push(const Reader& value) = 0;
};

}  // namespace qorvex
