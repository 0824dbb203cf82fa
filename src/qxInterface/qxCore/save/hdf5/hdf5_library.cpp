#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"

namespace qorvex {

Hdf5Exception::Hdf5Exception(const std::string& call, const std::string& objectPath, const std::string& reason)
    : QXException("HDF5 " + call + " failed for '" + objectPath + "'" + (reason.empty() ? "" : ": " + reason) + ".") {}

namespace detail {

void Hdf5Handle::close(const std::string& objectPath) {
  if (id_ < 0) return;
  const auto status = closer_(std::exchange(id_, H5I_INVALID_HID));
  checkStatus(status, "close", objectPath);
}

void Hdf5Handle::reset() noexcept {
  if (id_ >= 0) closer_(std::exchange(id_, H5I_INVALID_HID));
}

namespace {

herr_t takeFirst(unsigned n, const H5E_error2_t* entry, void* data) {
  if (n == 0 && entry->desc != nullptr) *static_cast<std::string*>(data) = entry->desc;
  return 0;
}

}  // namespace

std::string innermostHdf5Error() {
  std::string message;
  // Upward walks start at the function that first detected the error.
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, takeFirst, &message);
  return message;
}

void throwHdf5Failure(const char* call, const std::string& objectPath) {
  auto reason = innermostHdf5Error();
  H5Eclear2(H5E_DEFAULT);
  QX_THROW(Hdf5Exception(call, objectPath, reason));
}

Hdf5ErrorPrintingOff::Hdf5ErrorPrintingOff() {
  saved_ = H5Eget_auto2(H5E_DEFAULT, &previous_, &previousData_) >= 0;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

Hdf5ErrorPrintingOff::~Hdf5ErrorPrintingOff() {
  if (saved_) H5Eset_auto2(H5E_DEFAULT, previous_, previousData_);
}

bool linkExists(hid_t location, const std::string& path) {
  if (path.empty() || path == "/") return true;
  std::size_t end = path.front() == '/' ? 1 : 0;
  while (end < path.size()) {
    const auto next = path.find('/', end);
    const auto prefix = path.substr(0, next);
    if (!checkTri(H5Lexists(location, prefix.c_str(), H5P_DEFAULT), "H5Lexists", prefix)) return false;
    if (next == std::string::npos) break;
    end = next + 1;
  }
  return true;
}

}  // namespace detail
}  // namespace qorvex
