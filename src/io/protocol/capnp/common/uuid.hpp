#pragma once
// 16-byte identifiers (client ids, kernel uids) in Data fields.
#include <boost/uuid/uuid.hpp>
#include <capnp/blob.h>

namespace qorvex {

// Exactly 16 bytes, else QXException 0x801F.
boost::uuids::uuid fromCapnp(capnp::Data::Reader data);
// Into a Data field of 16 bytes that the caller initialised.
void uuidToCapnp(const boost::uuids::uuid& uuid, capnp::Data::Builder data);

}  // namespace qorvex
