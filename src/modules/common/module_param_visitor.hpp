#pragma once
// One operation per parameter kind; a user set dispatches on the kind of
// the parameter it reaches through this visitor.
#include <cstdint>

namespace qorvex {

class ModuleParam;
class ModuleParamInt;
class ModuleParamDouble;
class ModuleParamString;
class ModuleParamCoreAdvisorWave;
template <class T>
class ModuleParamVector;

class ModuleParamVisitor {
public:
  virtual void visit(ModuleParamVector<double>& param) = 0;
  virtual void visit(ModuleParamVector<float>& param) = 0;
  virtual void visit(ModuleParamVector<std::uint64_t>& param) = 0;
  virtual void visit(ModuleParamVector<std::uint32_t>& param) = 0;
  virtual void visit(ModuleParamVector<std::uint16_t>& param) = 0;
  virtual void visit(ModuleParamVector<std::uint8_t>& param) = 0;
  virtual void visit(ModuleParamCoreAdvisorWave& param) = 0;
  virtual void visit(ModuleParamString& param) = 0;
  virtual void visit(ModuleParamInt& param) = 0;
  virtual void visit(ModuleParamDouble& param) = 0;
  virtual void visit(ModuleParam& param) = 0;

protected:
  ~ModuleParamVisitor() = default;
};

}  // namespace qorvex
