#include "utils/exception/qx_exception.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace qorvex {
namespace {

TEST(QXException, DefaultsAndCodes) {
  QXException plain;
  EXPECT_STREQ(plain.what(), "QXException");
  EXPECT_EQ(plain.code(), 0x8000);
  EXPECT_EQ(QXInternalException("x").code(), 0x800F);
  EXPECT_EQ(QXException("m", 0x800D).code(), 0x800D);
  EXPECT_STREQ(QXInterruptException().what(), "QXInterruptException");
  EXPECT_STREQ(QXOutOfRangeException().what(), "QXOutOfRangeException");
  EXPECT_STREQ(QXSocketException().what(), "QXSocketException");
}

struct ClientCase {
  ClientException e;
  std::string message;
  int code;
};

TEST(ClientException, MessagesAndCodes) {
  const ClientCase cases[] = {
      {ApiTimeoutException(), "QXAPITimeoutException with status code: 32781. Command timed out.", 0x800D},
      {ApiNotFoundException("/dev1/x"),
       "QXAPINotFoundException with status code: 16387 - Value or node not found. Extended information: Path '/dev1/x'.",
       0x4003},
      {ApiServerException(0x9101), "QXAPIServerException with status code: 37121. NACK without payload.", 0x9101},
      {ApiServerException(0x1234), "QXAPIServerException with status code: 4660. Unknown error code.", 0x1234},
      {ApiSampleLossException("7"),
       "QXAPISampleLossException with status code: 32801 - Unknown error code. Extended information: 7", 0x8021},
      {ApiConnectionException(""),
       "QXAPIConnectionException with status code: 32780 - Connection invalid. Extended information: ", 0x800C},
      {ApiLevelException(), "QXAPILevelException with status code: 32780. Connection invalid.", 0x800C},
      {ApiTypeMismatchException("/a"),
       "QXAPITypeMismatchException with status code: 32796 - Command or provided arguments combination is not "
       "supported within this context. Extended information: Path '/a'.",
       0x801C},
      {ApiInvalidKeywordException("on"),
       "QXAPIInvalidKeywordException with status code: 16389 - Keyword could not be resolved. Extended "
       "information: Keyword 'on'.",
       0x4005},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.what(), c.message);
    EXPECT_EQ(c.e.code(), c.code);
  }
}

TEST(DescribeException, WithoutLocation) {
  EXPECT_EQ(describeException(QXException("plain")), "Exception: plain");
}

TEST(DescribeException, ThrownWithLocationShowsSourceBelowRoot) {
  try {
    QX_THROW(QXTimeoutException("late"));
  } catch (const QXException& e) {
    const std::string text = describeException(e);
    EXPECT_EQ(text.rfind("Exception: late\nSource: ", 0), 0u) << text;
    EXPECT_NE(text.find("utils/exception/qx_exception_test.cpp:"), std::string::npos) << text;
    EXPECT_EQ(text.find("/work/"), std::string::npos) << text;
  }
}

TEST(DescribeException, ThrownTypeIsKeptThroughExceptionPtr) {
  std::exception_ptr p;
  try {
    QX_THROW(ApiTimeoutException());
  } catch (...) {
    p = std::current_exception();
  }
  EXPECT_THROW(std::rethrow_exception(p), ApiTimeoutException);
}

TEST(DescribeException, NestedExceptions) {
  QXException outer("outer");
  outer << boost::errinfo_nested_exception(boost::copy_exception(std::runtime_error("inner text")));
  EXPECT_EQ(describeException(outer), "Exception: inner text");

  // Boost wraps a std::exception_ptr only from inside the handler.
  boost::exception_ptr notStd;
  try {
    throw 42;
  } catch (...) {
    notStd = boost::exception_ptr(std::current_exception());
  }
  QXException odd("outer");
  odd << boost::errinfo_nested_exception(notStd);
  EXPECT_EQ(describeException(odd), "Exception: <unknown exception type>");
}

TEST(DescribeException, ChainDeeperThan512StopsAfter512Steps) {
  QXException current("level 600");
  for (int level = 599; level >= 0; --level) {
    QXException outer("level " + std::to_string(level));
    outer << boost::errinfo_nested_exception(boost::copy_exception(current));
    current = outer;
  }
  EXPECT_EQ(describeException(current), "Exception: level 512");
}

}  // namespace
}  // namespace qorvex
