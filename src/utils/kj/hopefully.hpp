#pragma once
// Hopefully<T>: the result of every asynchronous operation of the library, a
// kj promise of an ExceptionOr<T>. The operation's own failure travels inside
// the ExceptionOr; a rejected promise means the machinery failed (for instance
// the loop that was to run the work is gone).
#include "threading/exception_or.hpp"

#include <kj/async.h>

#include <type_traits>
#include <utility>

namespace qorvex::kj_asio {

template <typename T>
using Hopefully = kj::Promise<utils::ts::ExceptionOr<T>>;

template <typename T>
Hopefully<T> readyHopefully(utils::ts::ExceptionOr<T> result) {
  return kj::Promise<utils::ts::ExceptionOr<T>>(std::move(result));
}

namespace detail {
template <typename E>
struct ExceptionOrValue;
template <typename T>
struct ExceptionOrValue<utils::ts::ExceptionOr<T>> {
  using type = T;
};

template <typename R>
struct IsHopefully : std::false_type {};
template <typename T>
struct IsHopefully<kj::Promise<utils::ts::ExceptionOr<T>>> : std::true_type {
  using Value = T;
};

template <typename R>
struct IsExceptionOr : std::false_type {};
template <typename T>
struct IsExceptionOr<utils::ts::ExceptionOr<T>> : std::true_type {
  using Value = T;
};
}  // namespace detail

// Continuation over an ExceptionOr: a held exception passes on without calling
// f; otherwise f gets the value and its result (a value, an ExceptionOr or a
// Hopefully) becomes the result; an exception thrown by f is captured.
template <typename F>
auto ifOk(F&& f) {
  return [f = std::forward<F>(f)](auto&& input) mutable {
    using In = std::decay_t<decltype(input)>;
    using T = typename detail::ExceptionOrValue<In>::type;
    auto call = [&]() -> decltype(auto) {
      if constexpr (std::is_void_v<T>) return f();
      else return f(std::move(input).unwrap());
    };
    using R = decltype(call());
    if constexpr (detail::IsHopefully<R>::value) {
      using U = typename detail::IsHopefully<R>::Value;
      if (!input.hasValue()) return readyHopefully(utils::ts::ExceptionOr<U>::fromException(input.exception()));
      try {
        return R(call());
      } catch (...) {
        return readyHopefully(utils::ts::ExceptionOr<U>::captureCurrent());
      }
    } else if constexpr (detail::IsExceptionOr<R>::value) {
      using U = typename detail::IsExceptionOr<R>::Value;
      if (!input.hasValue()) return utils::ts::ExceptionOr<U>::fromException(input.exception());
      try {
        return R(call());
      } catch (...) {
        return utils::ts::ExceptionOr<U>::captureCurrent();
      }
    } else {
      using Out = utils::ts::ExceptionOr<R>;
      if (!input.hasValue()) return Out::fromException(input.exception());
      try {
        if constexpr (std::is_void_v<R>) {
          call();
          return Out();
        } else {
          return Out::fromValue(call());
        }
      } catch (...) {
        return Out::captureCurrent();
      }
    }
  };
}

// Drops the value and keeps a failure.
template <typename T>
Hopefully<void> ignoreResult(Hopefully<T>&& promise) {
  return promise.then([](utils::ts::ExceptionOr<T>&& result) {
    if (result.hasValue()) return utils::ts::ExceptionOr<void>();
    return utils::ts::ExceptionOr<void>::fromException(result.exception());
  });
}

}  // namespace qorvex::kj_asio
