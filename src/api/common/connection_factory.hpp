#pragma once
// Where an API session and its modules get their connections: server kind
// automatic, binmsg first with the broker as fallback.
#include "io/protocol/session/client/client_connection_factory.hpp"
