#pragma once
// A hand-over point between producers and consumers that holds each key at
// most once. Consumers are served in rotation over the ready keys, in key
// order after the key served last, so that no key starves the others. Lives
// on one event loop.
#include <kj/async.h>

#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace qorvex::kj_asio {

template <typename Key, typename Value>
class ProducerConsumerMap {
public:
  // Hands the value to the consumer that has waited longest; with none
  // waiting, keeps it unless its key is ready already.
  void push(Key key, Value value) {
    while (!waiting_.empty()) {
      kj::Own<kj::PromiseFulfiller<Value>> consumer = kj::mv(waiting_.front());
      waiting_.pop_front();
      if (consumer->isWaiting()) {
        cursor_ = std::move(key);
        consumer->fulfill(kj::mv(value));
        return;
      }
    }
    ready_.try_emplace(std::move(key), std::move(value));
  }

  // The ready entry after the cursor (wrapping around), or the next pushed one.
  kj::Promise<Value> pop() {
    if (!ready_.empty()) {
      auto it = cursor_ ? ready_.upper_bound(*cursor_) : ready_.begin();
      if (it == ready_.end()) it = ready_.begin();
      cursor_ = it->first;
      Value value = std::move(it->second);
      ready_.erase(it);
      return kj::Promise<Value>(std::move(value));
    }
    auto pair = kj::newPromiseAndFulfiller<Value>();
    waiting_.push_back(kj::mv(pair.fulfiller));
    return kj::mv(pair.promise);
  }

  // The ready entry pop() would take now, if any; dropped entries that fail
  // the test, as popUntil does.
  template <typename Test>
  std::optional<Value> tryPopUntil(Test test) {
    while (!ready_.empty()) {
      auto it = cursor_ ? ready_.upper_bound(*cursor_) : ready_.begin();
      if (it == ready_.end()) it = ready_.begin();
      cursor_ = it->first;
      Value value = std::move(it->second);
      ready_.erase(it);
      if (test(value)) return value;
    }
    return std::nullopt;
  }

  // pop() until a value passes the test; the others are dropped.
  template <typename Test>
  kj::Promise<Value> popUntil(Test test) {
    return pop().then([this, test](Value value) mutable -> kj::Promise<Value> {
      if (test(value)) return kj::Promise<Value>(std::move(value));
      return popUntil(std::move(test));
    });
  }

  std::size_t readyCount() const noexcept { return ready_.size(); }

private:
  std::map<Key, Value> ready_;
  std::optional<Key> cursor_;
  std::deque<kj::Own<kj::PromiseFulfiller<Value>>> waiting_;
};

}  // namespace qorvex::kj_asio
