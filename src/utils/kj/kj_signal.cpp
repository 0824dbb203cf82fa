#include "utils/kj/kj_signal.hpp"

#include "utils/kj/cross_thread_value.hpp"

namespace qorvex::kj_asio {

KjSignal::Node::Node(kj::PromiseFulfiller<void>& fulfiller, List& list) : fulfiller_(fulfiller), list_(list) {
  list_.add(*this);
}

KjSignal::Node::~Node() {
  if (link.isLinked()) list_.remove(*this);
}

KjSignal::KjSignal() : waiters_(kj::heap<List>()) {}

KjSignal::KjSignal(KjSignal&& other) noexcept = default;

KjSignal& KjSignal::operator=(KjSignal&& other) noexcept {
  if (this != &other) {
    rejectAll();
    waiters_ = kj::mv(other.waiters_);
  }
  return *this;
}

KjSignal::~KjSignal() { rejectAll(); }

void KjSignal::rejectAll() {
  if (waiters_.get() == nullptr) return;
  const kj::Exception gone = detail::valueWillNotBeProduced();
  while (!waiters_->empty()) {
    Node& first = waiters_->front();
    waiters_->remove(first);
    first.fulfiller_.reject(kj::cp(gone));
  }
  waiters_ = nullptr;
}

kj::Promise<void> KjSignal::wait() { return kj::newAdaptedPromise<void, Node>(*waiters_); }

void KjSignal::fire() {
  while (!waiters_->empty()) {
    Node& first = waiters_->front();
    waiters_->remove(first);
    first.fulfiller_.fulfill();
  }
}

}  // namespace qorvex::kj_asio
