#include "discovery/request_id.hpp"

#include <boost/uuid/uuid_io.hpp>

namespace qorvex {

RequestIdMaker::RequestIdMaker(std::string hostName) : hostName_(std::move(hostName)) {}

std::string RequestIdMaker::make() { return hostName_ + "-" + boost::uuids::to_string(random_()); }

}  // namespace qorvex
