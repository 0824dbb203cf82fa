#pragma once
// A command sink that keeps the code (and path) of every record it gets.
#include <string>
#include <vector>

#include "qxInterface/qxCore/session/api_command_info.hpp"

namespace qorvex::test {

class RecordingSink final : public ApiCommandInfoSink {
public:
  struct Entry {
    std::uint32_t code;
    std::string path;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  void log(const ApiCommandInfo& record) override { entries.push_back(describe(record)); }
  std::vector<std::uint32_t> codes() const {
    std::vector<std::uint32_t> out;
    for (const Entry& e : entries) out.push_back(e.code);
    return out;
  }

  std::vector<Entry> entries;

private:
  template <typename T>
  static bool take(const ApiCommandInfo& r, Entry& out) {
    if (const auto* g = dynamic_cast<const GenericApiCommandInfo<T>*>(&r)) {
      out = {g->code, g->path};
      return true;
    }
    return false;
  }
  template <typename T>
  static bool takeItem(const ApiCommandInfo& r, Entry& out) {
    if (const auto* g = dynamic_cast<const NodeValListItem<T>*>(&r)) {
      out = {g->code, g->path};
      return true;
    }
    return false;
  }
  static Entry describe(const ApiCommandInfo& r) {
    Entry e{0xffffffff, ""};
    if (take<unsigned int>(r, e) || take<double>(r, e) || take<long long>(r, e) || take<std::string>(r, e) ||
        take<std::complex<double>>(r, e) || take<VectorParams>(r, e) || takeItem<double>(r, e) ||
        takeItem<long long>(r, e) || takeItem<std::complex<double>>(r, e) || takeItem<VectorParams>(r, e)) {
      return e;
    }
    if (const auto* b = dynamic_cast<const BasicApiCommandInfo*>(&r)) {
      const auto* p = std::get_if<BasicApiCommandInfo::Path>(&b->what);
      return {b->code, p != nullptr ? p->path : ""};
    }
    if (const auto* t = dynamic_cast<const BeginTransactionInfo*>(&r)) return {t->code, ""};
    if (const auto* c = dynamic_cast<const ConnectServerInfo*>(&r)) return {0, c->host};
    return e;
  }
};

}  // namespace qorvex::test
