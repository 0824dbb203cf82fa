#pragma once
// The library's exception family. Every failure carries a message and a
// result code; throw sites use QX_THROW so the source location is recorded.
#include <boost/exception/exception.hpp>
#include <boost/throw_exception.hpp>

#include <exception>
#include <string>

namespace qorvex {

class QXException : public std::exception, public boost::exception {
public:
  QXException();
  explicit QXException(std::string message);
  QXException(std::string message, int code);

  const char* what() const noexcept override;
  int code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
  int code_;
};

#define QX_PLAIN_EXCEPTION(Name, Base)                                 \
  class Name : public Base {                                           \
  public:                                                              \
    explicit Name(std::string message) : Base(std::move(message)) {}  \
  };

class QXAPIException : public QXException {
public:
  explicit QXAPIException(std::string message) : QXException(std::move(message)) {}
  QXAPIException(std::string message, int code) : QXException(std::move(message), code) {}
};

QX_PLAIN_EXCEPTION(QXAWGCompilerException, QXException)
QX_PLAIN_EXCEPTION(QXDeviceException, QXException)
QX_PLAIN_EXCEPTION(QXIllegalPathException, QXException)
QX_PLAIN_EXCEPTION(QXTypeMismatchException, QXException)
QX_PLAIN_EXCEPTION(QXVersionException, QXException)
QX_PLAIN_EXCEPTION(QXIOException, QXException)
QX_PLAIN_EXCEPTION(QXIOInternalException, QXIOException)
QX_PLAIN_EXCEPTION(QXIOConnectionResetException, QXIOException)

class QXInternalException : public QXException {
public:
  explicit QXInternalException(std::string message) : QXException(std::move(message), 0x800F) {}
};

#define QX_NAMED_DEFAULT_EXCEPTION(Name)                                     \
  class Name : public QXException {                                          \
  public:                                                                    \
    Name() : QXException(#Name) {}                                           \
    explicit Name(std::string message) : QXException(std::move(message)) {}  \
  };

QX_NAMED_DEFAULT_EXCEPTION(QXInterruptException)
QX_NAMED_DEFAULT_EXCEPTION(QXOutOfRangeException)
QX_NAMED_DEFAULT_EXCEPTION(QXSocketException)
QX_PLAIN_EXCEPTION(QXTimeoutException, QXException)

#undef QX_NAMED_DEFAULT_EXCEPTION
#undef QX_PLAIN_EXCEPTION

// A message shown as it stands: failures told in the user's terms, such as
// "Connection to 127.0.0.1:8004 lost: the server closed it".
struct PlainMessage {
  std::string text;
};

// Refusals and failures of client requests; the message names the exception,
// the code and its text, and optionally extended information.
class ClientException : public QXAPIException {
public:
  ClientException(const std::string& name, int code, const std::string& extendedInfo);
  ClientException(const std::string& name, int code);
  ClientException(PlainMessage message, int code) : QXAPIException(std::move(message.text), code) {}
};

class ApiCommandException : public ClientException {
public:
  ApiCommandException() : ClientException("QXAPICommandException", 0x800E) {}
};

class ApiConnectionException : public ClientException {
public:
  ApiConnectionException() : ClientException("QXAPIConnectionException", 0x800C) {}
  explicit ApiConnectionException(const std::string& info)
      : ClientException("QXAPIConnectionException", 0x800C, info) {}
  explicit ApiConnectionException(PlainMessage message) : ClientException(std::move(message), 0x800C) {}
};

class ApiInternalException : public ClientException {
public:
  ApiInternalException() : ClientException("QXAPIInternalException", 0x800F) {}
  explicit ApiInternalException(const std::string& info)
      : ClientException("QXAPIInternalException", 0x800F, info) {}
};

class ApiInvalidKeywordException : public ClientException {
public:
  explicit ApiInvalidKeywordException(const std::string& keyword);
};

class ApiLengthException : public ClientException {
public:
  ApiLengthException() : ClientException("QXAPILengthException", 0x8010) {}
  // A text of its own for what was too long, instead of the code's text
  // about a caller's buffer.
  explicit ApiLengthException(PlainMessage message) : ClientException(std::move(message), 0x8010) {}
  explicit ApiLengthException(const std::string& info)
      : ClientException("QXAPILengthException", 0x8010, info) {}
};

class ApiLevelException : public ClientException {
public:
  ApiLevelException() : ClientException("QXAPILevelException", 0x800C) {}
};

class ApiNotFoundException : public ClientException {
public:
  explicit ApiNotFoundException(const std::string& path);
};

class ApiSampleLossException : public ClientException {
public:
  explicit ApiSampleLossException(const std::string& info)
      : ClientException("QXAPISampleLossException", 0x8021, info) {}
};

class ApiServerException : public ClientException {
public:
  explicit ApiServerException(int code) : ClientException("QXAPIServerException", code) {}
  ApiServerException(int code, const std::string& info)
      : ClientException("QXAPIServerException", code, info) {}
  ApiServerException(PlainMessage message, int code) : ClientException(std::move(message), code) {}
};

class ApiTimeoutException : public ClientException {
public:
  ApiTimeoutException() : ClientException("QXAPITimeoutException", 0x800D) {}
  explicit ApiTimeoutException(PlainMessage message) : ClientException(std::move(message), 0x800D) {}
};

class ApiTypeMismatchException : public ClientException {
public:
  explicit ApiTypeMismatchException(const std::string& path);
};

// "Exception: <message>" of the innermost nested exception, with
// "\nSource: <file>:<line>" when the throw location is known.
std::string describeException(const QXException& e);

}  // namespace qorvex

// Throws `e` as boost::wrapexcept<decltype(e)> with the current source location.
#define QX_THROW(e) ::boost::throw_exception((e), BOOST_CURRENT_LOCATION)
