#pragma once
// The one failure of ELF writing and reading; what() is "ELF Exception" or
// "ELF Exception: <text>".
#include <exception>
#include <string>

namespace qorvex::awg {

class ElfException : public std::exception {
public:
  explicit ElfException(std::string message = {})
      : message_(std::move(message)), what_(message_.empty() ? "ELF Exception" : "ELF Exception: " + message_) {}
  const char* what() const noexcept override { return what_.c_str(); }
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
  std::string what_;
};

}  // namespace qorvex::awg
