// A syntax tree freed while no allocation can succeed: as when a compile
// unwinds from running out of memory. Freeing must take no memory (a throw
// from the destructor would end the process) and must not recurse with the
// depth of the tree. This program replaces the global operator new, so it
// runs on its own: exit status 0 when the trees were freed.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> failAllocations{false};

void* allocate(std::size_t size) {
  if (failAllocations.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qorvex::awg::ExpressionPtr;
using qorvex::awg::makeExpression;

// A chain a million nodes deep whose nodes also hold leaves, and one node
// shared by two parents (freed once, by its last owner).
ExpressionPtr buildTree() {
  auto shared = makeExpression(qorvex::awg::eVALUE, 1);
  auto root = makeExpression(qorvex::awg::eSTMTLIST, 1);
  auto node = root;
  for (int i = 0; i < 1000000; ++i) {
    auto next = makeExpression(qorvex::awg::eOPERATOR, i);
    node->children.push_back(makeExpression(qorvex::awg::eVALUE, i));
    node->children.push_back(nullptr);
    node->children.push_back(next);
    if (i == 10 || i == 500000) node->children.push_back(shared);
    node = next;
  }
  return root;
}

}  // namespace

int main() {
  auto tree = buildTree();
  auto second = buildTree();
  failAllocations = true;
  tree.reset();
  second.reset();
  failAllocations = false;
  std::puts("freed");
  return 0;
}
