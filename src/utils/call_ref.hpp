#pragma once
// A callable passed down for the length of one call, by reference: unlike
// std::function it never allocates, so a caller that must not throw (a C
// entry point out of memory) can hand a lambda of any size across.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qorvex {

template <typename Signature>
class CallRef;

template <typename R, typename... Args>
class CallRef<R(Args...)> {
public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, CallRef> && std::is_invocable_r_v<R, F&, Args...>)
  CallRef(F&& f) noexcept  // NOLINT: converts like std::function does
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        invoke_([](void* object, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return invoke_(object_, std::forward<Args>(args)...); }

private:
  void* object_;
  R (*invoke_)(void*, Args...);
};

}  // namespace qorvex
