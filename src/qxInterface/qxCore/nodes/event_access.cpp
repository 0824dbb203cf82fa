#include "qxInterface/qxCore/nodes/event_access.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <cstring>

namespace qorvex {

std::string eventPath(const QXEvent& event) {
  return std::string(event.path, ::strnlen(event.path, sizeof(event.path)));
}

void eventPathLowerCase(const QXEvent& event, std::string& path) {
  path.assign(event.path, ::strnlen(event.path, sizeof(event.path)));
  asciiLowerInPlace(path);
}

std::string eventPathLowerCase(const QXEvent& event) {
  std::string path;
  eventPathLowerCase(event, path);
  return path;
}

namespace detail {

std::uint64_t recordOffset(std::uint64_t i, std::uint64_t stride) {
  if (stride == 0 || i >= kEventValueAreaSize / stride) {
    QX_THROW(QXOutOfRangeException("Event record " + std::to_string(i) + " lies beyond the value area."));
  }
  return i * stride;
}

}  // namespace detail
}  // namespace qorvex
