#include "qxAWG/qxAWGCompilerLib/front-end/shared_text.hpp"

#include <new>
#include <utility>
#include <vector>

namespace qorvex::awg {

namespace {
thread_local std::uint64_t copiedCharacters = 0;
}

std::uint64_t textCharactersCopied() { return copiedCharacters; }

void resetTextCopyCounter() { copiedCharacters = 0; }

SharedText::SharedText(std::string text) : node_(std::make_shared<Node>()) {
  node_->size = text.size();
  node_->piece = std::move(text);
}

SharedText SharedText::join(const SharedText& left, const SharedText& right) {
  if (right.empty()) return left;
  if (left.empty()) return right;
  SharedText joined;
  joined.node_ = std::make_shared<Node>();
  joined.node_->left = left.node_;
  joined.node_->right = right.node_;
  joined.node_->size = left.size() + right.size();
  return joined;
}

SharedText::Node::~Node() {
  // Parts held only here are taken apart in a loop: a text joined a million
  // times is a chain a million nodes deep.
  std::vector<std::shared_ptr<Node>> pending;
  const auto takeOver = [&pending](std::shared_ptr<Node>& part) noexcept {
    if (part && part.use_count() == 1) {
      try {
        pending.push_back(std::move(part));
        return;
      } catch (const std::bad_alloc&) {
        // No memory for the list: this part goes the nested way.
      }
    }
    part.reset();
  };
  takeOver(left);
  takeOver(right);
  while (!pending.empty()) {
    auto node = std::move(pending.back());
    pending.pop_back();
    takeOver(node->left);
    takeOver(node->right);
  }
}

std::string SharedText::str() const {
  if (!node_) return {};
  copiedCharacters += node_->size;
  if (!node_->left) return node_->piece;
  std::string text;
  text.reserve(node_->size);
  // Left to right without recursion.
  std::vector<const Node*> stack{node_.get()};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (!node->left) {
      text += node->piece;
      continue;
    }
    stack.push_back(node->right.get());
    stack.push_back(node->left.get());
  }
  return text;
}

bool SharedText::operator==(const SharedText& other) const {
  if (node_ == other.node_) return true;
  return size() == other.size() && str() == other.str();
}

}  // namespace qorvex::awg
