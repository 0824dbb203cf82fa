#include "qxInterface/qxCore/save/mat/mattree.hpp"

#include <stdexcept>

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

namespace {

bool allDigits(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

void appendElement(Branch& branch, std::string name, std::uint64_t index, bool dotsToUnderscore) {
  if (dotsToUnderscore) {
    for (char& c : name) {
      if (c == '.') c = '_';
    }
  }
  branch.push_back({std::move(name), index});
}

}  // namespace

Branch pathToBranch(const std::string& path, bool numericIndex, bool dotsToUnderscore) {
  Branch branch;
  std::uint64_t pending = 0;
  bool hasPending = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (numericIndex && allDigits(segment)) {
      const unsigned long long value = std::stoull(segment);
      if (value > 4294967295ULL) throw std::out_of_range("path index out of range");
      pending = value;
      hasPending = true;
      continue;
    }
    appendElement(branch, std::move(segment), numericIndex ? pending : 0, dotsToUnderscore);
    pending = 0;
    hasPending = false;
  }
  if (hasPending) appendElement(branch, "value", pending, dotsToUnderscore);
  return branch;
}

Mattree& Mattree::operator[](const Branch& branch) {
  Mattree* node = this;
  for (const BranchElement& element : branch) node = &(*node)(element.name, element.index);
  return *node;
}

Mattree& Mattree::operator()(const std::string& name, std::uint64_t index) {
  if ((flags_ & kCell) != 0) {
    QX_THROW(QXException("Field access to a cell field. Field access is not allowed for cell fields."));
  }
  auto it = fields_.find(name);
  if (it == fields_.end() || it->second.empty()) {
    makeField(name, index + 1);
    Mattree& child = *fields_.find(name)->second[index];
    child.flags_ = kPlaceholder;
    return child;
  }
  Field& field = it->second;
  if (field.size() > index) return *field[index];
  while (field.size() < index + 1) field.push_back(std::unique_ptr<Mattree>(new Mattree(name, this)));
  field[index]->flags_ = kPlaceholder;
  return *field[index];
}

void Mattree::makeField(const std::string& name, std::uint64_t count) {
  clearPlaceholder();
  flags_ = 0;
  Field& field = fields_[name];
  if (!field.empty()) {
    QX_LOG(warning) << "MATTree: Field " << name << " did already exist and was replaced by the new structure.";
    field.clear();
  }
  field.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) field.push_back(std::unique_ptr<Mattree>(new Mattree(name, this)));
}

std::vector<std::pair<std::string, std::uint64_t>> Mattree::children() const {
  if (isPlaceholder()) {
    QX_THROW(QXException("Field does not exist. Access to a non-existent branch of the tree."));
  }
  std::vector<std::pair<std::string, std::uint64_t>> out;
  out.reserve(fields_.size());
  for (const auto& [name, field] : fields_) out.emplace_back(name, field.size());
  return out;
}

const std::shared_ptr<QxNode>& Mattree::get_value() const {
  if (isPlaceholder()) {
    QX_THROW(QXException("Field does not exist. Access to a non-existent branch of the tree."));
  }
  if (!payload_ || payload_->empty()) QX_THROW(QXException("Empty field. Tried to read from an empty field."));
  return payload_;
}

void Mattree::clearPlaceholder() noexcept {
  for (Mattree* node = this; node != nullptr && node->isPlaceholder(); node = node->parent_) {
    node->flags_ &= ~kPlaceholder;
  }
}

}  // namespace qorvex
