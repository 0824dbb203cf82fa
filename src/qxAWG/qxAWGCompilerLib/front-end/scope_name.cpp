#include "qxAWG/qxAWGCompilerLib/front-end/scope_name.hpp"

#include <algorithm>

namespace qorvex::awg {

ScopeName::ScopeName(std::string text) {
  const auto size = text.size();
  last_ = std::make_shared<const Part>(Part{nullptr, std::move(text), size});
}

ScopeName::ScopeName(const char* text) : ScopeName(std::string(text ? text : "")) {}

ScopeName ScopeName::child(std::string part) const {
  // Below an empty name the separator still comes first, as in ":part".
  auto parent = last_ ? last_ : ScopeName(std::string()).last_;
  const auto size = parent->size + 1 + part.size();
  return ScopeName(std::make_shared<const Part>(Part{std::move(parent), std::move(part), size}));
}

std::string ScopeName::str() const {
  std::string text(size(), ':');
  // Parts fill the text from its end; the separators are already in place.
  auto end = text.size();
  for (const Part* p = last_.get(); p; p = p->parent.get()) {
    end -= p->text.size();
    std::copy(p->text.begin(), p->text.end(), text.begin() + static_cast<std::ptrdiff_t>(end));
    if (p->parent) --end;
  }
  return text;
}

bool ScopeName::contains(std::string_view text) const {
  return str().find(text) != std::string::npos;
}

}  // namespace qorvex::awg
