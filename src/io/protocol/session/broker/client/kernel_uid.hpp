#pragma once
// The 16-byte identifier of a kernel, ordered by its bytes (first byte first,
// as unsigned numbers), and the shared hold on a kernel's connection.
#include "io/protocol/session/client-async/async_client_connection.hpp"
#include "utils/typed_value.hpp"

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <map>
#include <memory>
#include <string>

namespace qorvex {

struct KernelUidTag {};
using KernelUid = utils::TypedValue<boost::uuids::uuid, KernelUidTag>;

struct KernelUidLess {
  bool operator()(const KernelUid& a, const KernelUid& b) const noexcept { return *a < *b; }
};

// 36 lower-case hexadecimal characters in groups 8-4-4-4-12.
inline std::string toString(const KernelUid& uid) { return boost::uuids::to_string(*uid); }

// Operations on a kernel hold its connection so: a kernel that ends while
// they run is unrouted at once but destroyed only once they have settled.
using KernelConnection = std::shared_ptr<AsyncClientConnection>;
using KernelConnections = std::vector<KernelConnection>;
using KernelMap = std::map<KernelUid, KernelConnection, KernelUidLess>;

}  // namespace qorvex
