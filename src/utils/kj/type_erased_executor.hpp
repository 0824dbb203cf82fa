#pragma once
// The interface behind AnyExecutor, and its implementation for each executor.
#include "utils/clonable.hpp"
#include "utils/kj/async_behavior.hpp"
#include "utils/kj/hopefully.hpp"
#include "utils/kj/io_provider.hpp"

#include <kj/function.h>

#include <memory>

namespace qorvex::kj_asio::detail {

class TypeErasedExecutor : public utils::Clonable<TypeErasedExecutor> {
public:
  virtual void execute(kj::Function<void()>&& work) = 0;
  virtual Hopefully<void> executeAsync(kj::Function<void()>&& work) = 0;
  virtual void execute(kj::Function<kj::Promise<void>()>&& work) = 0;
  virtual IoProvider& ioProvider() = 0;
  virtual AsyncBehavior asyncBehavior() const = 0;
};

template <typename E>
class TypeErasedExecutorImpl final : public TypeErasedExecutor {
public:
  explicit TypeErasedExecutorImpl(E executor) : executor_(std::move(executor)) {}

  std::unique_ptr<TypeErasedExecutor> clone() const override {
    return std::make_unique<TypeErasedExecutorImpl>(executor_.clone());
  }
  void execute(kj::Function<void()>&& work) override { executor_.execute(kj::mv(work)); }
  Hopefully<void> executeAsync(kj::Function<void()>&& work) override { return executor_.executeAsync(kj::mv(work)); }
  void execute(kj::Function<kj::Promise<void>()>&& work) override { executor_.execute(kj::mv(work)); }
  IoProvider& ioProvider() override { return executor_.ioProvider(); }
  AsyncBehavior asyncBehavior() const override { return executor_.asyncBehavior(); }

private:
  E executor_;
};

}  // namespace qorvex::kj_asio::detail
