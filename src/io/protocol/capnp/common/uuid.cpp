#include "io/protocol/capnp/common/uuid.hpp"

#include "utils/exception/qx_exception.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace qorvex {

boost::uuids::uuid fromCapnp(capnp::Data::Reader data) {
  boost::uuids::uuid uuid{};
  if (data.size() != uuid.size()) {
    QX_THROW(QXException(fmt::format("Cannot deserialize UUID from capnp. The capnp data is {} bytes instead of {}",
                                     data.size(), uuid.size()),
                         0x801F));
  }
  std::copy(data.begin(), data.end(), uuid.begin());
  return uuid;
}

void uuidToCapnp(const boost::uuids::uuid& uuid, capnp::Data::Builder data) {
  std::copy_n(uuid.begin(), std::min<std::size_t>(uuid.size(), data.size()), data.begin());
}

}  // namespace qorvex
