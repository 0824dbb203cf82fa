#pragma once
// The text that text exporters append to, shared by every exporter that
// writes into it and by its readers. One mutex guards every append, read
// and clear, since exports run on processor worker threads.
#include <mutex>
#include <string>
#include <string_view>

namespace qorvex::tracing {

class TextBuffer {
public:
  void append(std::string_view text) {
    std::lock_guard lock(mutex_);
    text_.append(text);
  }
  std::string read() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace qorvex::tracing
