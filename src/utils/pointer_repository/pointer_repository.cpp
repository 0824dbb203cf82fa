#include "utils/pointer_repository/pointer_repository.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <new>

namespace qorvex {

PointerRepository::~PointerRepository() {
  if (!blocks_.empty()) {
    QX_LOG(info) << "Memory leak detected: " << blocks_.size()
                 << " pointers are still in repository on lifecycle end. They will be forcibly freed.";
    for (void* p : blocks_) ::operator delete(p);
  }
}

void* PointerRepository::allocate(std::size_t size) {
  void* p = ::operator new(size);
  try {
    blocks_.insert(p);
  } catch (...) {
    ::operator delete(p);
    throw;
  }
  return p;
}

bool PointerRepository::contains(const void* p) const { return blocks_.count(const_cast<void*>(p)) != 0; }

void PointerRepository::deallocate(void* p) {
  const auto it = blocks_.find(p);
  if (it == blocks_.end()) QX_THROW(QXException("Attempt to free untracked memory."));
  blocks_.erase(it);
  ::operator delete(p);
}

void* PointerRepository::reallocate(void* p, std::size_t size) {
  deallocate(p);
  return allocate(size);
}

}  // namespace qorvex
