#pragma once
// A broadcast signal on one event loop: every promise taken before a fire()
// resolves at that fire(); promises still waiting when the signal is destroyed
// are rejected. Not thread-safe: it lives on one event-loop thread.
#include <kj/async.h>
#include <kj/list.h>

namespace qorvex::kj_asio {

class KjSignal {
public:
  // The adapter of one waiting promise; it leaves the list when its promise
  // is dropped unresolved.
  class Node {
  public:
    kj::ListLink<Node> link;
    using List = kj::List<Node, &Node::link>;

    Node(kj::PromiseFulfiller<void>& fulfiller, List& list);
    ~Node();

  private:
    friend class KjSignal;
    kj::PromiseFulfiller<void>& fulfiller_;
    List& list_;
  };

  KjSignal();
  KjSignal(KjSignal&& other) noexcept;
  KjSignal& operator=(KjSignal&& other) noexcept;
  ~KjSignal();

  // Resolves at the next fire().
  kj::Promise<void> wait();
  // Resolves every promise taken since the previous fire().
  void fire();

private:
  using List = Node::List;
  void rejectAll();
  kj::Own<List> waiters_;
};

}  // namespace qorvex::kj_asio
