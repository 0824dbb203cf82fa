#pragma once
// Fluent declaration of one sweeper parameter from its static description:
// optionally bound to a field of the sweeper, optionally with a reaction,
// then made and registered through the module's parameter factory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "modules/common/module_node.hpp"
#include "modules/common/module_param_factory.hpp"
#include "modules/common/module_value_ref.hpp"

namespace qorvex {

// T is double or std::int64_t (numeric parameters) or std::string.
template <class T>
class ModuleParamBuilder {
public:
  using Param = std::conditional_t<std::is_same_v<T, double>, ModuleParamDouble,
                                   std::conditional_t<std::is_same_v<T, std::string>, ModuleParamString,
                                                      ModuleParamInt>>;

  ModuleParamBuilder(const ModuleNode<T>& node, ModuleParamFactory& factory) : factory_(&factory), node_(node) {}

  // Binding writes the default into the field at once, so the field holds it
  // even when the parameter is never set.
  template <class Field>
  ModuleParamBuilder& bind(Field* field) {
    if constexpr (std::is_same_v<T, double>) {
      static_assert(std::is_same_v<Field, double>);
      reference_ = std::make_unique<ModuleValueRef<double>>(field);
    } else if constexpr (std::is_same_v<T, std::string>) {
      static_assert(std::is_same_v<Field, std::string>);
      reference_ = std::make_unique<ModuleValueRef<std::string>>(field);
    } else {
      static_assert(std::is_integral_v<Field>);
      reference_ = std::make_unique<ModuleValueIntRef<Field>>(field);
    }
    T value = node_.defaultValue;
    reference_->update(value);
    return *this;
  }

  template <class Owner>
  ModuleParamBuilder& onChange(Owner* owner, void (Owner::*member)()) {
    onChange_ = [owner, member] { (owner->*member)(); };
    return *this;
  }
  ModuleParamBuilder& onChange(std::function<void()> callback) {
    onChange_ = std::move(callback);
    return *this;
  }

  // Without a binding the parameter gets a reference that always reports a change.
  std::shared_ptr<Param> build() {
    if constexpr (std::is_same_v<T, double>) {
      return factory_->makeDoubleParam(node_.name, node_.range, node_.defaultValue, takeReference(),
                                       std::move(onChange_), node_.flags);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return factory_->makeStringParam(node_.name, node_.defaultValue, takeReference(), std::move(onChange_),
                                       node_.flags);
    } else {
      return factory_->makeIntParam(node_.name, node_.range, node_.defaultValue, takeReference(),
                                    std::move(onChange_), node_.flags);
    }
  }
  void buildAndKeep(std::shared_ptr<Param>& keeper) { keeper = build(); }
  void buildAndDrop() { (void)build(); }

private:
  std::unique_ptr<ModuleValueRefBase<T>> takeReference() {
    if (!reference_) return std::make_unique<ModuleValueRefVoid<T>>();
    return std::move(reference_);
  }

  ModuleParamFactory* factory_;
  ModuleNode<T> node_;
  std::unique_ptr<ModuleValueRefBase<T>> reference_;
  std::function<void()> onChange_;
};

template <class T>
ModuleParamBuilder<T> declareParam(const ModuleNode<T>& node, ModuleParamFactory& factory) {
  return ModuleParamBuilder<T>(node, factory);
}

}  // namespace qorvex
