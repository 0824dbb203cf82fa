#include "utils/exception/qx_exception.hpp"

#include "utils/exception/result_codes.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>

#include <utility>

namespace qorvex {

QXException::QXException() : QXException("QXException") {}
QXException::QXException(std::string message) : message_(std::move(message)), code_(0x8000) {}
QXException::QXException(std::string message, int code) : message_(std::move(message)), code_(code) {}

const char* QXException::what() const noexcept { return message_.c_str(); }

ClientException::ClientException(const std::string& name, int code, const std::string& extendedInfo)
    : QXAPIException(name + " with status code: " + std::to_string(code) + " - " +
                         resultCodeMessage(code) + "." + " Extended information: " + extendedInfo,
                     code) {}

ClientException::ClientException(const std::string& name, int code)
    : QXAPIException(name + " with status code: " + std::to_string(code) + ". " +
                         resultCodeMessage(code) + ".",
                     code) {}

namespace {

constexpr int kMaxNestingDepth = 512;

std::string upToNul(const char* text) { return std::string(text); }

std::string describeQX(const QXException& e) {
  std::string out = "Exception: " + upToNul(e.what());
  const char* const* file = boost::get_error_info<boost::throw_file>(e);
  const int* line = boost::get_error_info<boost::throw_line>(e);
  if (file && *file && **file && line && *line != -1) {
    // Files are recorded relative to the source root by the build; anything
    // else (absolute paths) is shown unchanged.
    out += "\nSource: " + std::string(*file) + ":" + std::to_string(*line);
  }
  return out;
}

const boost::exception_ptr* nestedOf(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const boost::exception& e) {
    return boost::get_error_info<boost::errinfo_nested_exception>(e);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

std::string describeException(const QXException& e) {
  try {
    std::exception_ptr current;
    const boost::exception_ptr* nested = boost::get_error_info<boost::errinfo_nested_exception>(e);
    // Walk the chain of nested exceptions down to the innermost one.
    for (int step = 0; nested && *nested && step < kMaxNestingDepth; ++step) {
      try {
        boost::rethrow_exception(*nested);
      } catch (...) {
        current = std::current_exception();
      }
      nested = nestedOf(current);
    }
    if (!current) return describeQX(e);
    try {
      std::rethrow_exception(current);
    } catch (const QXException& inner) {
      return describeQX(inner);
    } catch (const std::exception& inner) {
      return "Exception: " + upToNul(inner.what());
    } catch (...) {
      return "Exception: <unknown exception type>";
    }
  } catch (...) {
    return "Exception: <unknown exception type>";
  }
}

// The refused input is quoted by its head and length: a megabyte of it
// would make the message as long.
ApiInvalidKeywordException::ApiInvalidKeywordException(const std::string& keyword)
    : ClientException("QXAPIInvalidKeywordException", 0x4005, "Keyword " + quotedInput(keyword) + ".") {}
ApiNotFoundException::ApiNotFoundException(const std::string& path)
    : ClientException("QXAPINotFoundException", 0x4003, "Path " + quotedInput(path) + ".") {}
ApiTypeMismatchException::ApiTypeMismatchException(const std::string& path)
    : ClientException("QXAPITypeMismatchException", 0x801C, "Path " + quotedInput(path) + ".") {}

}  // namespace qorvex
