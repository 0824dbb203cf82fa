#pragma once
// Request ids: the host name, "-" and a random version-4 uuid.
#include <boost/uuid/random_generator.hpp>

#include <string>

namespace qorvex {

class RequestIdMaker {
public:
  // Opens the system's random source; throws Boost.UUID's error when it cannot.
  explicit RequestIdMaker(std::string hostName);
  std::string make();
  const std::string& hostName() const noexcept { return hostName_; }

private:
  std::string hostName_;
  boost::uuids::random_generator random_;
};

}  // namespace qorvex
