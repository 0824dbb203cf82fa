#pragma once
// Makes a module from its type number, under shared ownership and already
// running. Types whose module this library does not carry yet fail with
// "The <name> module is not available in this library.".
#include "api/common/session_module.hpp"
#include "modules/common/core_module.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {

std::shared_ptr<CoreModule> createCoreModule(std::uint32_t type, threading::ExceptionCarrier& carrier,
                                             ClientSession& session, const std::string& saveDirectory,
                                             const std::string& saveSubFolder);
// The recorder with explicit buffer size and flags.
std::shared_ptr<CoreModule> createRecorderModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                                 double bufferSize, std::uint32_t flags,
                                                 const std::string& saveDirectory, const std::string& saveSubFolder);

// The factory through which API sessions create modules.
class CoreModuleFactory final : public SessionModuleFactory {
public:
  std::shared_ptr<SessionModule> createModule(int type, threading::ExceptionCarrier& carrier,
                                              ClientSession& session, const std::string& saveDirectory,
                                              const std::string& saveSubFolder) override;
  std::shared_ptr<SessionModule> createRecorderModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                                      double bufferSize, std::uint32_t flags,
                                                      const std::string& saveDirectory,
                                                      const std::string& saveSubFolder) override;
};

// Makes new API sessions create their modules here; the user interfaces call
// it once when they load.
void installCoreModuleFactory();

}  // namespace qorvex
