#include "threading/exception_or.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>

namespace qorvex::utils::ts {
namespace {

TEST(ExceptionOr, VoidStartsWithItsValue) {
  ExceptionOr<void> result;
  EXPECT_EQ(result.state(), 0);
  EXPECT_NO_THROW(result.unwrap());
  EXPECT_EQ(ExceptionOr<void>::fromValue().state(), 0);
}

TEST(ExceptionOr, ValueRoundTrip) {
  auto result = ExceptionOr<std::string>::fromValue("text");
  EXPECT_EQ(result.state(), 0);
  EXPECT_EQ(result.unwrap(), "text");
  auto copy = result.clone();
  EXPECT_EQ(std::move(copy).unwrap(), "text");
  EXPECT_EQ(result.unwrap(), "text");
}

TEST(ExceptionOr, CaptureCurrentKeepsTheThrownType) {
  ExceptionOr<int> result;
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    result = ExceptionOr<int>::captureCurrent();
  }
  EXPECT_EQ(result.state(), 1);
  EXPECT_THROW(result.unwrap(), std::runtime_error);
}

TEST(ExceptionOr, CaptureWithoutActiveExceptionCarriesAQXException) {
  auto result = ExceptionOr<void>::captureCurrent();
  EXPECT_EQ(result.state(), 1);
  try {
    result.unwrap();
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "Attempting to capture an exception, but no exception is active.");
    EXPECT_EQ(e.code(), 0x8000);
  }
}

TEST(ExceptionOr, ValuelessStaysValuelessAndRefusesUnwrap) {
  ExceptionOr<int> valueless;
  EXPECT_EQ(valueless.state(), 255);
  auto copy = valueless.clone();
  EXPECT_EQ(copy.state(), 255);
  EXPECT_THROW(copy.unwrap(), std::bad_variant_access);
  EXPECT_THROW(copy.exception(), std::bad_variant_access);
}

TEST(ExceptionOr, FromQXExceptionKeepsCodeAndMessage) {
  auto result = ExceptionOr<double>::fromQXException(QXException("late", 0x800D));
  EXPECT_EQ(result.state(), 1);
  try {
    result.unwrap();
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x800D);
    EXPECT_EQ(e.message(), "late");
  }
}

TEST(ExceptionOr, ClonesShareTheExceptionObject) {
  auto result = ExceptionOr<int>::fromException(std::make_exception_ptr(std::logic_error("x")));
  EXPECT_EQ(result.clone().exception(), result.exception());
}

TEST(ExceptionOr, ConvertFailedMovesTheExceptionToAnotherType) {
  auto failed = ExceptionOr<int>::fromException(std::make_exception_ptr(std::logic_error("x")));
  auto converted = convertFailedExceptionOr<std::string>(failed);
  EXPECT_EQ(converted.state(), 1);
  EXPECT_THROW(converted.unwrap(), std::logic_error);
  EXPECT_THROW(convertFailedExceptionOr<void>(ExceptionOr<int>::fromValue(1)), std::bad_variant_access);
}

}  // namespace
}  // namespace qorvex::utils::ts
