#pragma once
// The text of a string value. Copies share it, and joining two texts makes a
// node that refers to both instead of copying them, so a program that grows
// a string line by line (s = s + "...") holds each character once and joins
// in constant time. The characters are copied out only when a text is read
// whole; those copies are counted per thread so a compile can bound them.
#include <cstdint>
#include <memory>
#include <string>

namespace qorvex::awg {

class SharedText {
public:
  SharedText() = default;
  explicit SharedText(std::string text);

  static SharedText join(const SharedText& left, const SharedText& right);

  std::uint64_t size() const { return node_ ? node_->size : 0; }
  bool empty() const { return size() == 0; }
  // The whole text, copied and counted.
  std::string str() const;
  bool operator==(const SharedText& other) const;

private:
  struct Node {
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Frees long chains of joins without recursion.
    ~Node();
    std::string piece;  // a leaf's characters
    std::shared_ptr<Node> left, right;  // a join's parts
    std::uint64_t size = 0;
  };
  std::shared_ptr<Node> node_;
};

// Characters the calling thread copied out of texts since the last reset.
std::uint64_t textCharactersCopied();
void resetTextCopyCounter();

}  // namespace qorvex::awg
