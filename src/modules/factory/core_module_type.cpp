#include "modules/factory/core_module_type.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

void throwUnknownModule(const std::string& what) {
  QX_THROW(QXException("Unknown module type requested (" + what + ")."));
}

std::string moduleTypeName(std::uint32_t type, int frontEnd) {
  if (type >= moduleTypeCount) throwUnknownModule(std::to_string(type));
  if (type == recorderModuleType) return frontEnd == kFrontendPython ? "record" : "trigger";
  return moduleTypeName(static_cast<int>(type));
}

}  // namespace qorvex
