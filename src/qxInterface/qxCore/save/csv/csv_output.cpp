#include "qxInterface/qxCore/save/csv/csv_output.hpp"

#include <ios>

namespace qorvex::detail {

void CsvOutput::flush() {
  const auto size = pending();
  if (size == 0) return;
  cursor_ = buffer_.get();
  if (target_.rdbuf()->sputn(buffer_.get(), static_cast<std::streamsize>(size)) !=
      static_cast<std::streamsize>(size)) {
    target_.setstate(std::ios::badbit);
  }
}

void CsvOutput::release() {
  flush();
  buffer_.reset();
  cursor_ = end_ = nullptr;
}

void CsvOutput::drop() noexcept {
  buffer_.reset();
  cursor_ = end_ = nullptr;
}

void CsvOutput::makeRoom() {
  if (!buffer_) {
    buffer_.reset(new char[blockSize_]);
    cursor_ = buffer_.get();
    end_ = cursor_ + blockSize_;
    return;
  }
  flush();
}

void CsvOutput::putLong(std::string_view text) {
  // Longer than the room left: the buffer goes first, then the text whole
  // or through the buffer.
  if (text.size() >= blockSize_) {
    flush();
    if (target_.rdbuf()->sputn(text.data(), static_cast<std::streamsize>(text.size())) !=
        static_cast<std::streamsize>(text.size())) {
      target_.setstate(std::ios::badbit);
    }
    return;
  }
  std::memcpy(room(text.size()), text.data(), text.size());
  cursor_ += text.size();
}

}  // namespace qorvex::detail
