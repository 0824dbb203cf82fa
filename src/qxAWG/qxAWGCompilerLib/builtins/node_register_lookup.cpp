// The node register table of the configured device (built on first use),
// the device options a program relies on, and the oscillator masks a core
// group may address.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

#include "qxAWG/qxAWGCompilerLib/builtins/node_register.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/osc_mask.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <new>

namespace qorvex::awg {

void CustomFunctions::initNodeRegisterMap() {
  if (nodeRegisterMap_) return;
  auto table = makeNodeRegisterMapForDevice(config_.deviceType);
  // Only the code is at hand for a type without a table.
  if (!table) throw CustomFunctionsException(formatMessageS(211, std::to_string(config_.deviceType)));
  nodeRegisterMap_ = std::move(table);
}

NodeRegister CustomFunctions::lookupNodeRegister(std::string path) {
  initNodeRegisterMap();
  const auto it = nodeRegisterMap_->find(path);
  if (it == nodeRegisterMap_->end()) throw CustomFunctionsValueException(formatMessageS(128, path), 0);
  return it->second;
}

void CustomFunctions::recordNodeWriteIfKnown(const std::string& path) {
  try {
    const NodeRegister entry = lookupNodeRegister(path);
    recordNodeAccess(entry.address, nodeRegisterWords(entry.type));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A node the table lacks is simply not reported as written.
  }
}

bool CustomFunctions::hasOption(const std::string& name) {
  for (const auto& option : config_.deviceOptions) {
    if (option == name) {
      requiredOptions_.insert(name);
      return true;
    }
  }
  return false;
}

bool CustomFunctions::isValidOscMask(std::uint32_t mask) {
  const bool pell = hasOption("Pell");
  return oscMaskInCoreGroup(mask, pell, config_.coreCount, config_.awgIndex);
}

}  // namespace qorvex::awg
