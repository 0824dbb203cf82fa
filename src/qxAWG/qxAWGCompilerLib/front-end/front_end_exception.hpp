#pragma once
// Exceptions of the compiler front end: one message text each; what() falls
// back to a fixed text naming the class when the message is empty.
#include "qxAWG/qxAWGCompilerLib/front-end/message_exception.hpp"

#include <exception>
#include <string>

namespace qorvex::awg {

class FrontEndException : public MessageException {
public:
  using MessageException::MessageException;
};

class VarTypeException : public FrontEndException {
public:
  explicit VarTypeException(std::string message = {}) : FrontEndException(std::move(message), "VarType Exception") {}
};

class ResourcesException : public FrontEndException {
public:
  explicit ResourcesException(std::string message = {}) : FrontEndException(std::move(message), "Resource Exception") {}
};

class MathCompilerException : public FrontEndException {
public:
  explicit MathCompilerException(std::string message = {})
      : FrontEndException(std::move(message), "MathCompiler Exception") {}
};

class ValueException : public FrontEndException {
public:
  explicit ValueException(std::string message = {}) : FrontEndException(std::move(message), "Value Exception") {}
};

}  // namespace qorvex::awg
