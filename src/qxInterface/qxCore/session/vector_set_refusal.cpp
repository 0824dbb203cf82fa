#include "qxInterface/qxCore/session/vector_set_refusal.hpp"

#include <boost/json.hpp>

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {

std::string vectorTypeMismatchText(std::uint32_t elementType, const std::string& path, const std::string& nodeType) {
  const std::string element = vectorElementTypeSize(elementType) != 0 ? elementTypeToString(elementType) : "unknown";
  std::string text = "A vector of " + element + " elements (element type " + std::to_string(elementType) +
                     ") does not fit node '" + path + "'";
  if (nodeType.empty()) return text + ".";
  return text + ", a node of type " + nodeType + ".";
}

std::string nodeTypeInListing(const std::string& listingJson, const std::string& path) {
  boost::system::error_code ec;
  const boost::json::value listing = boost::json::parse(listingJson, ec);
  if (ec || !listing.is_object()) return {};
  // Listings key nodes by their own spelling; paths match without case.
  for (const auto& [key, node] : listing.get_object()) {
    if (asciiLowerCopy(std::string(key)) != asciiLowerCopy(path) || !node.is_object()) continue;
    const auto* type = node.get_object().if_contains("Type");
    if (type != nullptr && type->is_string()) return std::string(type->get_string());
  }
  return {};
}

}  // namespace qorvex
