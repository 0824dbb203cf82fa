// The waits of a binmsg connection: framing a request under its reference,
// waiting for the reply that belongs to it while others pass by, and what
// arrives for nobody (errors of unattended requests, late or foreign replies).
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/api_deserialization.hpp"
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "logging/logger.hpp"
#include "utils/exception/earlier_request.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/reply_wait.hpp"
#include "utils/exception/result_codes.hpp"
#include "utils/text/quoted_input.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace qorvex {

using namespace binmsg;

std::vector<std::uint8_t>& BinmsgConnection::body() { return session_->payload(); }

std::uint16_t BinmsgConnection::frame(std::uint16_t type, bool freshReference) {
  const std::uint16_t reference = freshReference ? takeReference() : 0;
  // Until a call claims its replies, nobody waits for them.
  requests_.set(reference, ReplyOwner::unattended);
  session_->transfer(type, reference);
  return reference;
}

std::uint16_t BinmsgConnection::takeReference() {
  // References go round in order: the next one is the longest in use.
  const std::uint16_t reference = nextReference(referenceCounter_);
  // Its request may still be answered after 65,535 requests that nobody
  // waited for: take replies in until it is done with, so that its replies
  // are never taken for the new request's. In a transaction the server
  // answers sets only at its end: there it is used again at once (what
  // answers a get comes before the sets' replies, and the end's wait passes
  // them by).
  if (requests_.mayStillReply(reference) && !inTransaction_) {
    DeadlineTracker wait(clock_, std::chrono::duration_cast<std::chrono::nanoseconds>(timeouts_.reply).count(), 0);
    bool armed = false;
    while (true) {
      receiveFrames();
      if (!requests_.mayStillReply(reference)) break;
      clock_->update();
      if (!armed) {
        wait.restart();
        armed = true;
      } else if (wait.hasExpired()) {
        raiseEarlierRequestTimeout(timeouts_.reply);
      }
      advance(wait.remaining(), false);
    }
  }
  requests_.sent(reference);
  return reference;
}

void BinmsgConnection::settleArrivals() {
  if (receiveQueue_.empty()) return;
  // In the order they came: that order tells whose replies they are.
  const std::uint64_t front = receiveQueue_.front().sequenceNumber;
  for (std::size_t k = arrivalsFrom_ > front ? arrivalsFrom_ - front : 0; k < receiveQueue_.size(); ++k) {
    SessionRawSequence& f = receiveQueue_[k];
    if (f.reference == 0) continue;
    requests_.replyArrived(f.reference);
    if (!f.isAvailable() || requests_.owner(f.reference) != ReplyOwner::unattended) continue;
    // Nobody takes it: an error is kept for the next call to raise.
    if (f.type == kMsgError) keepRefusal(f);
    f.consume();
  }
  arrivalsFrom_ = receiveQueue_.back().sequenceNumber + 1;
}

void BinmsgConnection::advance(std::chrono::nanoseconds wakeLimit, bool somethingNew) {
  // Instead of sleeping on a tick, block in the I/O context until the next
  // completion (usually the arrival of data) or the end of the wait.
  if (!somethingNew) session_->waitForActivity(wakeLimit);
}

HeldSequence BinmsgConnection::pollAndWaitForMsgRef(std::uint16_t reference, std::chrono::milliseconds timeout) {
  DeadlineTracker wait(clock_, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count(), 0);
  bool armed = false;
  if (SessionRawSequence* passed = takePassedReply(reference)) return HeldSequence(*passed);
  std::uint64_t written = session_->bytesWritten();
  while (true) {
    raiseForeignError(reference);
    waitCursor_.synchronise(receiveQueue_);
    if (noPollTracker_.hasExpired()) dropPendingData(true);
    while (waitCursor_.more(receiveQueue_)) {
      SessionRawSequence& f = waitCursor_.next(receiveQueue_);
      if (!f.isAvailable()) continue;
      if (f.reference == reference) return HeldSequence(f);
      if (requests_.isAwaited(f.reference)) passedReplies_[f.reference] = f.sequenceNumber;
    }
    const std::size_t sizeBefore = receiveQueue_.size();
    const std::uint64_t lastBefore = sizeBefore ? receiveQueue_.back().sequenceNumber : 0;
    receiveFrames();
    clock_->update();
    // While the request still goes out, the wait for its reply counts from
    // the last piece the socket took: a server that reads slowly is no late one.
    const std::uint64_t nowWritten = session_->bytesWritten();
    if (!armed || nowWritten != written) {
      wait.restart();
      armed = true;
      written = nowWritten;
    } else if (wait.hasExpired()) {
      raiseTimeout(timeout);
    }
    const bool somethingNew = receiveQueue_.size() != 0 &&
                              (sizeBefore == 0 || receiveQueue_.back().sequenceNumber != lastBefore);
    advance(wait.remaining(), somethingNew);
  }
}

HeldSequence BinmsgConnection::expectReply(std::uint16_t reference, std::uint16_t type,
                                           std::chrono::milliseconds timeout) {
  HeldSequence held = pollAndWaitForMsgRef(reference, timeout);
  if (held->type != type) reportCommandError(*held);
  return held;
}

SessionRawSequence* BinmsgConnection::takePassedReply(std::uint16_t reference) {
  const auto it = passedReplies_.find(reference);
  if (it == passedReplies_.end()) return nullptr;
  const std::uint64_t sequence = it->second;
  passedReplies_.erase(it);
  if (receiveQueue_.empty() || sequence < receiveQueue_.front().sequenceNumber) return nullptr;
  SessionRawSequence& f = receiveQueue_[sequence - receiveQueue_.front().sequenceNumber];
  return f.isAvailable() && f.reference == reference ? &f : nullptr;
}

void BinmsgConnection::raiseForeignError(std::uint16_t reference) {
  errorCursor_.synchronise(receiveQueue_);
  while (errorCursor_.more(receiveQueue_)) {
    SessionRawSequence& f = errorCursor_.next(receiveQueue_);
    if (!f.isAvailable() || f.reference == 0 || f.reference == reference) continue;
    if (requests_.isOrphan(f.reference)) {
      dropOrphanReply(f);
    } else if (f.type == kMsgError && requests_.owner(f.reference) == ReplyOwner::unattended) {
      // Arrived while its call still waited, which then left it unattended.
      keepRefusal(f);
      f.consume();
    }
  }
  if (refusalsDeferred_ == 0 && !inTransaction_) raiseKeptRefusal();
}

void BinmsgConnection::keepRefusal(const SessionRawSequence& f) {
  // Only the first: the call that raises it stands for all that came with it.
  if (keptRefusal_) {
    QX_LOG(debug) << "Dropped a refusal (message type " << f.type << ") of request " << f.reference
                  << ": an earlier one is still to be raised.";
    return;
  }
  try {
    reportCommandError(f);
  } catch (boost::exception& refusal) {
    refusal << EarlierRequestRefusal(true);
    keptRefusal_ = std::current_exception();
  } catch (...) {
    keptRefusal_ = std::current_exception();
  }
}

void BinmsgConnection::raiseInOrder(std::exception_ptr own) {
  if (keptRefusal_) {
    std::exception_ptr earlier;
    std::swap(earlier, keptRefusal_);
    if (own) {
      try {
        std::rethrow_exception(own);
      } catch (boost::exception& failure) {
        failure << EarlierRequestRefusal(true);
      } catch (...) {
      }
      keptRefusal_ = own;
    }
    std::rethrow_exception(earlier);
  }
  if (own) std::rethrow_exception(own);
}

void BinmsgConnection::raiseKeptRefusal() {
  if (!keptRefusal_) return;
  std::exception_ptr refusal;
  std::swap(refusal, keptRefusal_);
  std::rethrow_exception(refusal);
}

void BinmsgConnection::dropOrphanReply(SessionRawSequence& f) {
  f.consume();
  if (requests_.owner(f.reference) == ReplyOwner::finished)
    QX_LOG(info) << "Dropped a late reply (message type " << f.type << ") to request " << f.reference
                 << ", whose call is over.";
  else
    QX_LOG(warning) << "Dropped a reply (message type " << f.type << ") with reference " << f.reference
                    << ", which no request of this connection carried.";
}

void BinmsgConnection::checkDueReplies() {
  if (!flushTracker_.checkExpired()) return;
  flushTracker_.restart();
  receiveFrames();
  raiseForeignError(0);
}

void BinmsgConnection::raiseEarlierRequestTimeout(std::chrono::milliseconds waited) {
  // A frame left half or a write stalled closes the connection: told as such.
  if (session_->isMidFrame()) raiseTimeout(waited);
  session_->endUnfinishedWrite(waited);
  QX_THROW(ApiTimeoutException(PlainMessage{
      resultCodeMessage(QX_ERROR_TIMEOUT) + ". The data server has not answered the request sent 65535 requests "
      "before this one within " + std::to_string(waited.count()) +
      " ms: it has stopped answering (requests that wait for no reply, such as async sets, count too). This call's "
      "request was not sent."}));
}

void BinmsgConnection::raiseTimeout(std::chrono::milliseconds waited) {
  // A request still going out cannot be finished later: the connection goes.
  session_->endUnfinishedWrite(waited);
  // A frame begun but not finished within a whole wait leaves the stream out
  // of step: every later wait would time out behind it. Only a new
  // connection can go on.
  const bool midFrame = session_->isMidFrame();
  if (midFrame) session_->abandon("a frame from the server stayed unfinished past the reply time-out");
  ApiTimeoutException timeout = midFrame ? ApiTimeoutException(PlainMessage{
                                               "No reply in time; the connection was closed because a frame from "
                                               "the server stayed unfinished."})
                                         : ApiTimeoutException();
  timeout << ReplyWaitMs(waited.count());
  QX_THROW(timeout);
}

void BinmsgConnection::reportUnexpectedReply() { QX_THROW(ApiCommandException()); }

void BinmsgConnection::reportCommandError(const SessionRawSequence& frame) {
  if (frame.type != kMsgError) reportUnexpectedReply();
  const ErrorReply error = readErrorReply(frame);
  if (error.text) QX_THROW(ApiServerException(error.code, shortenQuotedInputs(*error.text)));
  QX_THROW(ApiServerException(error.code));
}

std::uint32_t BinmsgConnection::handleCommandStatus(const SessionRawSequence& frame, const NodePath& path) {
  BodyReader r(frame.data, frame.length);
  const std::uint32_t status = r.u32();
  if (status == 0) QX_THROW(ApiNotFoundException(path.str()));
  return status;
}

}  // namespace qorvex
