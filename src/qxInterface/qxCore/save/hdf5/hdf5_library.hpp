#pragma once
// A thin owner of HDF5 C-API objects. Every call the writer makes goes
// through a check that turns a failure into Hdf5Exception naming the call,
// the object path and the innermost message of HDF5's error stack, so a
// failed save says what could not be written and why.
#include "utils/exception/qx_exception.hpp"

#include <hdf5.h>

#include <string>
#include <utility>

namespace qorvex {

class Hdf5Exception : public QXException {
public:
  Hdf5Exception(const std::string& call, const std::string& objectPath, const std::string& reason);
};

namespace detail {

// Owns one identifier and closes it with the matching H5?close.
class Hdf5Handle {
public:
  using Closer = herr_t (*)(hid_t);

  Hdf5Handle() = default;
  Hdf5Handle(hid_t id, Closer closer) noexcept : id_(id), closer_(closer) {}
  Hdf5Handle(Hdf5Handle&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)), closer_(other.closer_) {}
  Hdf5Handle& operator=(Hdf5Handle&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, H5I_INVALID_HID);
      closer_ = other.closer_;
    }
    return *this;
  }
  Hdf5Handle(const Hdf5Handle&) = delete;
  Hdf5Handle& operator=(const Hdf5Handle&) = delete;
  ~Hdf5Handle() { reset(); }

  hid_t get() const noexcept { return id_; }
  explicit operator bool() const noexcept { return id_ >= 0; }
  // Closes now; a failing close raises (a file's close is its last write).
  void close(const std::string& objectPath);
  void reset() noexcept;

private:
  hid_t id_ = H5I_INVALID_HID;
  Closer closer_ = nullptr;
};

// The innermost message of the calling thread's error stack, or "".
std::string innermostHdf5Error();
[[noreturn]] void throwHdf5Failure(const char* call, const std::string& objectPath);

// Identifier results: negative raises.
inline hid_t checkId(hid_t id, const char* call, const std::string& objectPath) {
  if (id < 0) throwHdf5Failure(call, objectPath);
  return id;
}
inline void checkStatus(herr_t status, const char* call, const std::string& objectPath) {
  if (status < 0) throwHdf5Failure(call, objectPath);
}
// Tri-state answers: negative raises, else true or false.
inline bool checkTri(htri_t answer, const char* call, const std::string& objectPath) {
  if (answer < 0) throwHdf5Failure(call, objectPath);
  return answer > 0;
}

// HDF5 prints its error stack to stderr by default; the writer reports
// through exceptions instead. Off for the calling thread while alive, the
// previous handler restored afterwards (h5py may share the library).
class Hdf5ErrorPrintingOff {
public:
  Hdf5ErrorPrintingOff();
  ~Hdf5ErrorPrintingOff();
  Hdf5ErrorPrintingOff(const Hdf5ErrorPrintingOff&) = delete;
  Hdf5ErrorPrintingOff& operator=(const Hdf5ErrorPrintingOff&) = delete;

private:
  H5E_auto2_t previous_ = nullptr;
  void* previousData_ = nullptr;
  bool saved_ = false;
};

// Whether `path` names a link in `location`, tested level by level: a
// missing intermediate group answers false; an intermediate link that is no
// group raises.
bool linkExists(hid_t location, const std::string& path);

}  // namespace detail
}  // namespace qorvex
