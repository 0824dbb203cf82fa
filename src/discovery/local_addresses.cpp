#include "discovery/local_addresses.hpp"

#include "logging/logger.hpp"

#include <boost/system/system_error.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace qorvex {

std::string getHostName() {
  char name[1024] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0)
    throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                      "host_name");
  std::string text(name);
  return text.empty() ? "unknown" : text;
}

std::vector<LocalAddress> getLocalAddresses(std::uint32_t kindMask, std::uint32_t options) {
  std::set<LocalAddress> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      if (a->ifa_addr == nullptr) continue;
      if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_RUNNING) == 0) continue;
      const bool loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      if (loopback && (options & local_address_options::loopback) == 0) continue;
      const int family = a->ifa_addr->sa_family;
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = nullptr;
      if (family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
      } else if (family == AF_INET6 && (options & local_address_options::ipv6) != 0) {
        raw = &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
      } else {
        continue;
      }
      if (::inet_ntop(family, raw, text, sizeof(text)) == nullptr) {
        QX_LOG(error) << "Failed to convert address";
        continue;
      }
      const std::uint32_t kind = loopback ? local_address_kind::loopback : local_address_kind::other;
      if ((kind & kindMask) != 0) found.emplace(kind, text);
    }
    ::freeifaddrs(list);
  }
  if ((kindMask & local_address_kind::other) != 0) {
    if ((options & local_address_options::hostName) != 0) found.emplace(local_address_kind::other, getHostName());
    if ((options & local_address_options::hostNameLocal) != 0)
      found.emplace(local_address_kind::other, getHostName() + ".local");
  }
  return {found.begin(), found.end()};
}

}  // namespace qorvex
