#pragma once
// Where an API session gets its connections from. Kind 0 is the automatic
// choice of protocol; until other protocols exist it is always binmsg.
#include <memory>

#include "io/protocol/session/client_connection.hpp"

namespace qorvex {

class ClientConnectionFactory {
public:
  virtual ~ClientConnectionFactory() = default;
  virtual std::unique_ptr<ClientConnection> makeConnection(int kind) = 0;
};

class BinmsgConnectionFactory final : public ClientConnectionFactory {
public:
  std::unique_ptr<ClientConnection> makeConnection(int kind) override;
};

}  // namespace qorvex
