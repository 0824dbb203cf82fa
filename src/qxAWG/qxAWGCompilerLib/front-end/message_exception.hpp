#pragma once
// Base of the Cadl compiler's exceptions: one message text, and a fixed text
// naming the class for what() when the message is empty. Copyable, so it
// survives boost::throw_exception.
#include <exception>
#include <string>

namespace qorvex::awg {

class MessageException : public std::exception {
public:
  MessageException(std::string message, const char* emptyText)
      : message_(std::move(message)), emptyText_(emptyText) {}
  const char* what() const noexcept override { return message_.empty() ? emptyText_ : message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
  const char* emptyText_;
};

}  // namespace qorvex::awg
