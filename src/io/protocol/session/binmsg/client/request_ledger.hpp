#pragma once
// Who owns the replies that come back under a request reference. A reply
// belongs to its request alone: it is taken by the call that waits for it,
// or reported by the next call when nobody was ever going to wait (an async
// or transactional set), and dropped when its call is over (answered, given
// up by a time-out or an interruption, or its connection dropped) or when no
// request of this connection ever carried its reference.
//
// A reference is used again only once its last request can get no more
// replies. The server answers requests in the order they came, so a reply to
// one request shows that every request sent before it has had all of its.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace qorvex {

enum class ReplyOwner : std::uint8_t {
  none,        // never sent on this connection
  awaited,     // a call takes its replies
  unattended,  // sent without a waiter: its errors go to the next call
  finished,    // its call is over: late and duplicated replies are dropped
};

class RequestLedger {
public:
  ReplyOwner owner(std::uint16_t reference) const noexcept { return owners_[reference]; }
  bool isAwaited(std::uint16_t reference) const noexcept { return owner(reference) == ReplyOwner::awaited; }
  // Whatever still arrives for `reference` has nobody to go to.
  bool isOrphan(std::uint16_t reference) const noexcept {
    return reference != 0 && (owner(reference) == ReplyOwner::none || owner(reference) == ReplyOwner::finished);
  }
  void set(std::uint16_t reference, ReplyOwner owner) noexcept {
    if (reference != 0) owners_[reference] = owner;
  }
  // A request went out under `reference`.
  void sent(std::uint16_t reference) noexcept { serials_[reference] = ++sent_; }
  // A reply under `reference` came in.
  void replyArrived(std::uint16_t reference) noexcept {
    if (serials_[reference] > answered_) answered_ = serials_[reference];
  }
  // Replies to the last request under `reference` may still come, so that a
  // new request under it could take them for its own.
  bool mayStillReply(std::uint16_t reference) const noexcept {
    return owners_[reference] != ReplyOwner::none && serials_[reference] >= answered_;
  }
  // The connection is gone: no reply of its requests can come any more.
  void clear() noexcept {
    owners_.fill(ReplyOwner::none);
    std::fill(serials_.begin(), serials_.end(), 0);
    sent_ = 0;
    answered_ = 0;
  }

private:
  std::array<ReplyOwner, 65536> owners_{};
  // Each reference's last request, numbered in the order requests went out.
  std::vector<std::uint64_t> serials_ = std::vector<std::uint64_t>(65536);
  std::uint64_t sent_ = 0;
  // The latest request a reply came for.
  std::uint64_t answered_ = 0;
};

// A call's claim on the replies of one request, from sending to the end of the
// call; however the call ends, the request is then finished (or left
// unattended when the call chose so), never taken by the call after it.
class ReplyClaim {
public:
  ReplyClaim(RequestLedger& ledger, std::uint16_t reference) noexcept : ledger_(&ledger), reference_(reference) {
    ledger_->set(reference_, ReplyOwner::awaited);
  }
  ReplyClaim(ReplyClaim&& other) noexcept : ledger_(other.ledger_), reference_(other.reference_) {
    other.ledger_ = nullptr;
  }
  ReplyClaim(const ReplyClaim&) = delete;
  ReplyClaim& operator=(const ReplyClaim&) = delete;
  ReplyClaim& operator=(ReplyClaim&&) = delete;
  ~ReplyClaim() { release(ReplyOwner::finished); }

  std::uint16_t reference() const noexcept { return reference_; }
  // The call stops waiting but the request stands (an upload left to a
  // transaction): its errors go to the next call.
  void leaveUnattended() noexcept { release(ReplyOwner::unattended); }

private:
  void release(ReplyOwner next) noexcept {
    if (ledger_ && ledger_->isAwaited(reference_)) ledger_->set(reference_, next);
    ledger_ = nullptr;
  }
  RequestLedger* ledger_;
  std::uint16_t reference_;
};

}  // namespace qorvex
