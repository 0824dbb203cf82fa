#pragma once
// A scope's full name ("global:if:if-body"), held as its parent's name plus
// its own part. Nested scopes share their prefix, so a name costs the same
// however deep its scope lies; the text is rendered only where it is read.
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace qorvex::awg {

class ScopeName {
public:
  ScopeName() = default;
  // A one-part name; the text may hold ':' itself.
  ScopeName(std::string text);  // NOLINT(google-explicit-constructor): a plain name is a scope name
  ScopeName(const char* text);  // NOLINT(google-explicit-constructor)

  // This name, ':' and part.
  ScopeName child(std::string part) const;

  std::string str() const;
  std::size_t size() const { return last_ ? last_->size : 0; }
  bool empty() const { return size() == 0; }
  bool contains(std::string_view text) const;

  // The same for every copy of one name, for writers that store each name once.
  const void* key() const { return last_.get(); }

  friend bool operator==(const ScopeName& a, const ScopeName& b) { return a.last_ == b.last_ || a.str() == b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const ScopeName& name) { return out << name.str(); }

private:
  struct Part {
    std::shared_ptr<const Part> parent;
    std::string text;
    std::size_t size = 0;  // of the whole name up to and including text
  };
  explicit ScopeName(std::shared_ptr<const Part> last) : last_(std::move(last)) {}

  std::shared_ptr<const Part> last_;
};

}  // namespace qorvex::awg
