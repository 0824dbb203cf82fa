#pragma once
// Free functions on the text of node paths, device ids and help texts. They
// never modify their arguments and never throw on unusual input.
#include <boost/algorithm/string/trim.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace qorvex {

// Path levels and joining.
// The characters after the first one up to the next '/': "/dev1/x" gives "dev1".
std::string firstPathLevel(const std::string& path);
// "/" + deviceId + "/" + subPath (no second '/' when subPath begins with one).
std::string joinNodePath(const std::string& deviceId, const std::string& subPath);
// Trimmed, with a leading '/', one trailing '/' removed and upper-cased;
// empty when only '/' remain.
std::string normalizedPathCopy(const std::string& text);

// Path classes.
bool isDemodPath(const std::string& path);
bool hasDeviceOrServerRoot(const std::string& path);
std::string stripDeviceOrServerRoot(const std::string& path);

// Device ids and device lists.
// The whole text is "dev" and digits, in any case; nothing is trimmed.
bool isDeviceId(const std::string& text);
// Every string, trimmed, is a device id (true for an empty range).
template <typename Range>
bool allAreDeviceIds(const Range& ids) {
  for (const auto& id : ids)
    if (!isDeviceId(boost::algorithm::trim_copy(std::string(id)))) return false;
  return true;
}
bool areDeviceIdsValid(const std::vector<std::string>& ids);
// Comma-separated device ids; runs of commas count as one separator.
bool isDeviceListValid(const std::string& text);

// Splitting and searching.
bool containsComma(const std::string& text);
// Pieces between ',' and line feeds, trimmed, empty ones dropped.
std::vector<std::string> splitOnCommaOrNewline(const std::string& text);

// Lays out one entry of the node help text: "<indent><label>: <text>" (or
// " = " after a list of quoted names), broken at the last space before the
// column passes `width`, continuation lines indented.
std::string wrapHelpText(const std::string& text, std::size_t width, std::size_t indent, const std::string& label);

}  // namespace qorvex
