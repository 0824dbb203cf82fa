#pragma once
// A value type holding one executor; connection code is written once against
// it and works whether the work runs on a dedicated event-loop thread or on
// the calling thread's own loop.
#include "utils/kj/executors_factory.hpp"
#include "utils/kj/hopefully.hpp"
#include "utils/kj/type_erased_executor.hpp"

#include <kj/function.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qorvex::kj_asio {

namespace detail {
template <typename R>
struct IsPromise : std::false_type {};
template <typename T>
struct IsPromise<kj::Promise<T>> : std::true_type {
  using Value = T;
};
}  // namespace detail

class AnyExecutor {
public:
  explicit AnyExecutor(ExecutorOption option) : impl_(makeExecutor(std::move(option))) {}
  explicit AnyExecutor(std::unique_ptr<detail::TypeErasedExecutor> impl) : impl_(std::move(impl)) {}
  AnyExecutor(const AnyExecutor& other) : impl_(other.impl_->clone()) {}
  AnyExecutor(AnyExecutor&&) noexcept = default;
  AnyExecutor& operator=(const AnyExecutor& other) {
    if (this != &other) impl_ = other.impl_->clone();
    return *this;
  }
  AnyExecutor& operator=(AnyExecutor&&) noexcept = default;

  AnyExecutor clone() const { return *this; }
  AsyncBehavior asyncBehavior() const { return impl_->asyncBehavior(); }
  IoProvider& ioProvider() const { return impl_->ioProvider(); }

  // Runs f through the executor while the caller waits and returns its result.
  // For an f that returns a promise, waits until it resolved and returns its
  // value (the ExceptionOr, for a Hopefully).
  template <typename F>
  auto execute(F&& f) const {
    using R = std::invoke_result_t<F&>;
    if constexpr (detail::IsPromise<R>::value) {
      using V = typename detail::IsPromise<R>::Value;
      if constexpr (std::is_void_v<V>) {
        impl_->execute(kj::Function<kj::Promise<void>()>([&f]() { return f(); }));
      } else {
        std::optional<V> result;
        impl_->execute(kj::Function<kj::Promise<void>()>(
            [&f, &result]() { return f().then([&result](V&& value) { result.emplace(std::move(value)); }); }));
        return std::move(*result);
      }
    } else if constexpr (std::is_void_v<R>) {
      impl_->execute(kj::Function<void()>([&f]() { f(); }));
    } else {
      std::optional<R> result;
      impl_->execute(kj::Function<void()>([&f, &result]() { result.emplace(f()); }));
      return std::move(*result);
    }
  }

  // Runs f through the executor; its result, or what it threw, arrives as the
  // value of the returned promise on the calling thread's event loop.
  template <typename F>
  auto executeAsync(F&& f) const {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    static_assert(!detail::IsPromise<R>::value, "executeAsync takes work that returns a plain value");
    if constexpr (std::is_void_v<R>) {
      return impl_->executeAsync(kj::Function<void()>(std::forward<F>(f)));
    } else {
      auto holder = kj::heap<std::optional<R>>();
      auto& slot = *holder;
      Hopefully<void> done = impl_->executeAsync(kj::Function<void()>(
          [f = std::decay_t<F>(std::forward<F>(f)), &slot]() mutable { slot.emplace(f()); }));
      return done
          .then([&slot](utils::ts::ExceptionOr<void>&& outcome) {
            if (!outcome.hasValue()) return utils::ts::ExceptionOr<R>::fromException(outcome.exception());
            return utils::ts::ExceptionOr<R>::fromValue(std::move(*slot));
          })
          .attach(kj::mv(holder));
    }
  }

private:
  std::unique_ptr<detail::TypeErasedExecutor> impl_;
};

}  // namespace qorvex::kj_asio
