#pragma once
// A node event of a get-nodes reply: the data frame stays held in the
// receive buffer and is decoded only when the caller fills an event.
#include "io/protocol/session/client_connection.hpp"
#include "io/session/session_raw_sequence.hpp"

#include <memory>

namespace qorvex {

class BinmsgLazyNodeEvent : public LazyNodeEvent {
public:
  // `queueLife` expires when the connection discards its receive queue.
  BinmsgLazyNodeEvent(HeldSequence frame, std::weak_ptr<int> queueLife)
      : frame_(std::move(frame)), queueLife_(std::move(queueLife)) {}
  ~BinmsgLazyNodeEvent() override;

  void fillEvent(QXEvent& event) override;
  bool isEmpty() const override { return false; }

private:
  HeldSequence frame_;
  std::weak_ptr<int> queueLife_;
};

}  // namespace qorvex
