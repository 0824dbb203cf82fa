#pragma once
// Exceptions of the waveform subsystem: one message text each; what() falls
// back to a fixed text naming the class when the message is empty.
#include "qxAWG/qxAWGCompilerLib/front-end/message_exception.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace qorvex::awg {

class WaveformException : public MessageException {
public:
  using MessageException::MessageException;
};

class WaveformGeneratorException : public WaveformException {
public:
  explicit WaveformGeneratorException(std::string message = {})
      : WaveformException(std::move(message), "WaveformGenerator Exception") {}
};

// Carries the 1-based position of the offending argument, 0 for none.
class WaveformGeneratorValueException : public WaveformException {
public:
  explicit WaveformGeneratorValueException(std::string message = {}, std::int64_t position = 0)
      : WaveformException(std::move(message), "WaveformGenerator Value Exception"), position_(position) {}
  std::int64_t position() const noexcept { return position_; }

private:
  std::int64_t position_;
};

class WavetableException : public WaveformException {
public:
  explicit WavetableException(std::string message = {}) : WaveformException(std::move(message), "Wavetable Exception") {}
};

class CsvException : public WaveformException {
public:
  explicit CsvException(std::string message = {}) : WaveformException(std::move(message), "CSV Exception") {}
};

class AllocatorException : public WaveformException {
public:
  explicit AllocatorException(std::string message = {}) : WaveformException(std::move(message), "Allocator Exception") {}
};

}  // namespace qorvex::awg
