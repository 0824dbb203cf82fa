#pragma once
// One-shot delivery of a value or an exception, and its std::promise form.
#include "threading/exception_or.hpp"

#include <exception>
#include <future>
#include <memory>

namespace qorvex::utils {

template <typename T>
class FulfillerImpl {
public:
  virtual ~FulfillerImpl() = default;
  virtual void fulfill(T&& value) = 0;
  virtual void reject(std::exception_ptr exception) = 0;
};

}  // namespace qorvex::utils

namespace qorvex::threading {

// Delivers through a std::promise; destroyed unused, its future reports a
// broken promise.
template <typename T>
class StdFulfiller : public utils::FulfillerImpl<T> {
public:
  using Result = std::unique_ptr<utils::ts::ExceptionOr<T>>;

  std::future<Result> future() { return promise_.get_future(); }
  void fulfill(T&& value) override {
    promise_.set_value(std::make_unique<utils::ts::ExceptionOr<T>>(
        utils::ts::ExceptionOr<T>::fromValue(std::move(value))));
  }
  void reject(std::exception_ptr exception) override {
    promise_.set_value(std::make_unique<utils::ts::ExceptionOr<T>>(
        utils::ts::ExceptionOr<T>::fromException(exception)));
  }

private:
  std::promise<Result> promise_;
};

}  // namespace qorvex::threading
