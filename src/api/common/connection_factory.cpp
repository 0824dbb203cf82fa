#include "api/common/connection_factory.hpp"

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"

namespace qorvex {

std::unique_ptr<ClientConnection> BinmsgConnectionFactory::makeConnection(int) {
  return std::make_unique<BinmsgConnection>();
}

}  // namespace qorvex
