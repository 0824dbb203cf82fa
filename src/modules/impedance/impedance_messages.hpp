#pragma once
// The impedance module's report to the user: {kind, text} records (0
// information, 1 warning, 2 error) shown joined by line feeds.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

struct ImpedanceMessage {
  std::int32_t kind;
  std::string text;
};

class ImpedanceMessages {
public:
  void add(std::int32_t kind, std::string text) { list_.push_back({kind, std::move(text)}); }
  void clear() { list_.clear(); }
  const std::vector<ImpedanceMessage>& list() const noexcept { return list_; }
  // The texts joined by "\n", with "Progress: NN%" as last line when asked.
  std::string text(bool withProgress, double progress) const;

private:
  std::vector<ImpedanceMessage> list_;
};

}  // namespace qorvex
