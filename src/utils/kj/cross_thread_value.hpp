#pragma once
// A value that one thread publishes and any number of threads await as kj
// promises on their own event loops, or that fails for all of them.
#include <kj/async.h>
#include <kj/exception.h>

#include <deque>
#include <mutex>
#include <type_traits>
#include <variant>

namespace qorvex::kj_asio {

namespace detail {
kj::Exception valueWillNotBeProduced();
}  // namespace detail

template <typename T>
class CrossThreadValue {
  using Promised = std::conditional_t<std::is_same_v<T, std::monostate>, void, T>;

public:
  CrossThreadValue() = default;
  CrossThreadValue(const CrossThreadValue&) = delete;
  CrossThreadValue& operator=(const CrossThreadValue&) = delete;

  ~CrossThreadValue() {
    std::lock_guard lock(mutex_);
    const kj::Exception gone = detail::valueWillNotBeProduced();
    while (!waiters_.empty()) {
      waiters_.front()->reject(kj::cp(gone));
      waiters_.pop_front();
    }
  }

  // Publishes (or replaces) the value; ignored once the value has failed.
  void set(T value) {
    std::lock_guard lock(mutex_);
    if (value_.index() == 2) return;
    value_.template emplace<1>(std::move(value));
    while (!waiters_.empty()) {
      fulfil(*waiters_.front(), std::get<1>(value_));
      waiters_.pop_front();
    }
  }

  // Fails the value for every present and later waiter.
  void setException(kj::Exception exception) {
    std::lock_guard lock(mutex_);
    value_.template emplace<2>(kj::mv(exception));
    while (!waiters_.empty()) {
      waiters_.front()->reject(kj::cp(std::get<2>(value_)));
      waiters_.pop_front();
    }
  }

  // A promise for the value, on the calling thread's event loop.
  kj::Promise<Promised> get() {
    std::lock_guard lock(mutex_);
    switch (value_.index()) {
      case 0: {
        auto paf = kj::newPromiseAndCrossThreadFulfiller<Promised>();
        waiters_.push_back(kj::mv(paf.fulfiller));
        return kj::mv(paf.promise);
      }
      case 1:
        if constexpr (std::is_void_v<Promised>) return kj::READY_NOW;
        else return T(std::get<1>(value_));
      case 2:
        return kj::cp(std::get<2>(value_));
      default:
        throw std::bad_variant_access();
    }
  }

private:
  static void fulfil(kj::CrossThreadPromiseFulfiller<Promised>& waiter, const T& value) {
    if constexpr (std::is_void_v<Promised>) waiter.fulfill();
    else waiter.fulfill(T(value));
  }

  std::variant<std::monostate, T, kj::Exception> value_;
  std::deque<kj::Own<kj::CrossThreadPromiseFulfiller<Promised>>> waiters_;
  std::mutex mutex_;
};

}  // namespace qorvex::kj_asio
