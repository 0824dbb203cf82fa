#include "qxAWG/qxAWGCompilerLib/backend/asm_list.hpp"

namespace qorvex::awg {

void AsmList::push_front(AsmEntry&& entry) {
  if (head_ == 0) {
    // Room in front growing with the list (a quarter of it): a run of pushes
    // at the front moves each entry a bounded number of times, and the spare
    // entries, built and so resident, stay a small part of the list.
    const size_type room = std::max<size_type>(size() / 4, 8);
    Storage grown(room);
    grown.reserve(room + size());
    for (auto& e : entries_) grown.push_back(std::move(e));
    entries_ = std::move(grown);
    head_ = room;
  }
  entries_[--head_] = std::move(entry);
}

void appendMovedEntries(AsmList& to, AsmList&& from) {
  if (from.size() > to.size()) {
    for (auto it = to.rbegin(); it != to.rend(); ++it) from.push_front(std::move(*it));
    to = std::move(from);
  } else {
    for (auto& entry : from) to.push_back(std::move(entry));
  }
  from.clear();
}

}  // namespace qorvex::awg
