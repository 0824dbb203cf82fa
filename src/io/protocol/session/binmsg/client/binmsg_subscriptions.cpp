// Subscriptions of a binmsg connection: one path, a list pipelined in one
// round trip (undone past its first failure), unsubscribes, and the async and
// poll-data forms.
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/binmsg/client/reply_path.hpp"
#include "logging/logger.hpp"
#include "utils/exception/earlier_request.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/reply_wait.hpp"
#include "utils/text/quoted_input.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex {

using namespace binmsg;

// The no-poll period is how long data waits unpolled. Before a subscription
// with nothing waiting, the script had nothing to poll: the period starts
// with it, so that the data its paths stream while it (or the rest of a list)
// is still being subscribed is not dropped for the time before.
void BinmsgConnection::startNoPollPeriodIfNothingWaits() {
  pollCursor_.synchronise(receiveQueue_);
  for (QueueCursor cursor = pollCursor_; cursor.more(receiveQueue_);) {
    const SessionRawSequence& f = cursor.next(receiveQueue_);
    if (f.isAvailable() && f.reference == 0) return;
  }
  clock_->update();
  noPollTracker_.restart();
}

namespace {

// The paths the server had subscribed when the reply to path `waited` did
// not come: they stay subscribed (the call cannot undo them on a server that
// does not answer), and the user is to know which.
std::string stillSubscribedText(const std::vector<NodePath>& paths, const std::vector<bool>& ok, std::size_t waited) {
  constexpr std::size_t kNamed = 3;
  std::vector<std::string_view> kept;
  std::size_t count = 0;
  for (std::size_t k = 0; k < waited; ++k) {
    if (!ok[k]) continue;
    if (kept.size() < kNamed) kept.push_back(paths[k].str());
    ++count;
  }
  const std::size_t unanswered = paths.size() - waited;
  std::string text;
  if (count == 0) {
    text = "None of the paths was subscribed before the time-out";
  } else {
    text = count == 1 ? "1 path stays subscribed, as the server had subscribed it before the time-out: "
                      : std::to_string(count) +
                            " paths stay subscribed, as the server had subscribed them before the time-out: ";
    for (std::size_t k = 0; k < kept.size(); ++k) text += (k ? ", " : "") + quotedInput(kept[k]);
    if (count > kept.size()) text += " and " + std::to_string(count - kept.size()) + " more";
  }
  text += "; the " + std::to_string(unanswered) + (unanswered == 1 ? " path" : " paths") +
          " from the one without a reply on may be subscribed or not. Unsubscribe them (or all) once the server "
          "answers.";
  return text;
}

}  // namespace

void BinmsgConnection::sendSubscription(const NodePath& path, bool subscribe) {
  if (subscribe) startNoPollPeriodIfNothingWaits();
  appendStringToMessage(body(), path.str());
  const std::uint16_t reference = frame(subscribe ? kMsgSubscribe : kMsgUnsubscribe, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  expectReply(reference, subscribe ? kMsgSubscribeReply : kMsgUnsubscribeReply, timeouts_.reply);
}

void BinmsgConnection::subscribe(const NodePath& path) {
  startRequest(path.str());
  sendSubscription(path, true);
}

// One round trip for many paths instead of one each: while the paths
// subscribed first already stream, every further round trip would wait
// behind their data.
void BinmsgConnection::subscribeAll(const std::vector<NodePath>& paths) {
  startRequest();
  // All or nothing goes out: a path refused halfway would leave the requests
  // before it in the write buffer, to go out with the next call.
  for (const NodePath& path : paths) checkPathLength(path.str());
  if (tolmServer_ || paths.size() < 2) {
    std::vector<bool> ok(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      try {
        sendSubscription(paths[i], true);
      } catch (ApiTimeoutException& e) {
        if (paths.size() > 1) e << StillSubscribed(stillSubscribedText(paths, ok, i));
        throw;
      }
      ok[i] = true;
    }
    return;
  }
  startNoPollPeriodIfNothingWaits();
  std::exception_ptr failure;
  const DeferredRefusals deferred(*this);
  const std::vector<bool> subscribed = pipelineSubscriptions(paths, true, failure);
  if (failure) undoPastFirstFailure(paths, subscribed, failure);
  raiseKeptRefusal();
}

// The reads go out in the same write as the subscriptions (up to the first
// window of them): their replies come first, as the server answers in order,
// and no round trip separates them from the subscriptions.
void BinmsgConnection::readThenSubscribeAll(std::vector<PathExpressionList>& reads, const std::vector<NodePath>& paths,
                                            const std::function<void(std::vector<NodeRead>&)>& takeReads) {
  if (tolmServer_ || paths.empty()) {
    ClientConnection::readThenSubscribeAll(reads, paths, takeReads);
    return;
  }
  startRequest();
  for (PathExpressionList& read : reads) checkPathLength(read.joined());
  for (const NodePath& path : paths) checkPathLength(path.str());
  startNoPollPeriodIfNothingWaits();
  // A refusal of an earlier request is the call's to raise, not a read's
  // failure: raised at the end, with every read and subscription done.
  const DeferredRefusals deferred(*this);
  std::vector<ReplyClaim> readClaims;
  readClaims.reserve(reads.size());
  for (PathExpressionList& read : reads) readClaims.emplace_back(requests_, frameGetNodes(read, 0));
  std::vector<NodeRead> results(reads.size());
  const auto receiveReads = [&] {
    for (std::size_t i = 0; i < reads.size(); ++i) {
      try {
        results[i].events = receiveNodes(readClaims[i].reference());
      } catch (const ApiTimeoutException&) {
        throw;
      } catch (const std::exception& e) {
        if (isEarlierRequestRefusal(e)) throw;
        results[i].failure = std::current_exception();
      }
    }
    takeReads(results);
  };
  std::exception_ptr failure;
  const std::vector<bool> subscribed = pipelineSubscriptions(paths, true, failure, receiveReads);
  if (failure) undoPastFirstFailure(paths, subscribed, failure);
  raiseKeptRefusal();
}

void BinmsgConnection::undoPastFirstFailure(const std::vector<NodePath>& paths, const std::vector<bool>& subscribed,
                                            std::exception_ptr failure) {
  // As one path after the other would have left it: nothing after the first
  // failure stays subscribed.
  const auto firstFailed = std::find(subscribed.begin(), subscribed.end(), false) - subscribed.begin();
  std::vector<NodePath> undo;
  for (std::size_t i = firstFailed + 1; i < paths.size(); ++i)
    if (subscribed[i]) undo.push_back(paths[i]);
  const std::vector<NodePath> kept(paths.begin(), paths.begin() + firstFailed);
  std::exception_ptr ignored;
  if (!undo.empty()) {
    pipelineSubscriptions(undo, false, ignored);
    // The server unsubscribes every node an expression covers: a kept path
    // sharing a node with an undone one lost it and is asked for again.
    const std::vector<PathCover> undoneCovers(undo.begin(), undo.end());
    std::vector<NodePath> renew;
    for (const NodePath& path : kept) {
      const PathCover keptCover(path);
      if (std::any_of(undoneCovers.begin(), undoneCovers.end(),
                      [&](const PathCover& u) { return keptCover.overlaps(u); }))
        renew.push_back(path);
    }
    if (!renew.empty()) pipelineSubscriptions(renew, true, ignored);
    // What they streamed before their unsubscription was answered is in the
    // queue by now; the caller's next poll is to hold subscribed paths only.
    dropQueuedDataOf(undo, kept);
  }
  raiseInOrder(failure);
  std::rethrow_exception(failure);  // not reached: raiseInOrder raises one of the two
}

void BinmsgConnection::dropQueuedDataOf(const std::vector<NodePath>& undone, const std::vector<NodePath>& kept) {
  const std::vector<PathCover> undoneCovers(undone.begin(), undone.end());
  const std::vector<PathCover> keptCovers(kept.begin(), kept.end());
  auto coveredBy = [](const std::vector<PathCover>& covers, std::string_view path) {
    return std::any_of(covers.begin(), covers.end(), [&](const PathCover& c) { return c.covers(path); });
  };
  pollCursor_.synchronise(receiveQueue_);
  QueueCursor cursor = pollCursor_;
  std::size_t dropped = 0;
  while (cursor.more(receiveQueue_)) {
    SessionRawSequence& f = cursor.next(receiveQueue_);
    if (!f.isAvailable() || f.type != kMsgNodeData || f.reference != 0 || f.length < 8) continue;
    BodyReader r(f.data, f.length);
    r.skip(6);
    const std::uint16_t n = r.u16();
    if (r.remaining() < n) continue;
    const std::string_view path(reinterpret_cast<const char*>(r.take(n)), n);
    if (!coveredBy(undoneCovers, path) || coveredBy(keptCovers, path)) continue;
    f.consume();
    ++dropped;
  }
  if (dropped) QX_LOG(debug) << "Dropped " << dropped << " queued data messages of paths unsubscribed again.";
}

std::vector<bool> BinmsgConnection::pipelineSubscriptions(const std::vector<NodePath>& paths, bool subscribe,
                                                          std::exception_ptr& firstError,
                                                          const std::function<void()>& afterFirstWrite) {
  // Requests in flight at once. At first as many as a slow server answers
  // well within the reply time-out (a server may work through all it has
  // read before it answers any); once the replies show the server's pace,
  // as many as it answers in a quarter of that time, up to a bounded
  // backlog far below the reference counter's range: a thousand paths then
  // go out together, instead of each refill waiting behind the data of the
  // paths subscribed first.
  constexpr std::size_t kFirstWindow = 256;
  constexpr std::size_t kMaxWindow = 1024;
  std::size_t window = kFirstWindow;
  const auto paced = [&, started = std::chrono::steady_clock::now()](std::size_t answered) {
    const auto perRequest = (std::chrono::steady_clock::now() - started) / answered;
    const auto budget = std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeouts_.reply) / 4;
    const auto fits = perRequest.count() <= 0 ? kMaxWindow : static_cast<std::size_t>(budget / perRequest);
    return std::clamp(fits, kFirstWindow, kMaxWindow);
  };
  const std::uint16_t request = subscribe ? kMsgSubscribe : kMsgUnsubscribe;
  const std::uint16_t expected = subscribe ? kMsgSubscribeReply : kMsgUnsubscribeReply;
  std::vector<bool> ok(paths.size(), false);
  struct Forget {
    BinmsgConnection& c;
    ~Forget() { c.passedReplies_.clear(); }
  } forget{*this};
  // Claimed before they go out, so that waiting for one passes the replies
  // of the others by; each is finished as soon as its reply is taken.
  std::vector<std::optional<ReplyClaim>> claims(paths.size());
  std::size_t sent = 0;
  const auto sendUpTo = [&](std::size_t end) {
    for (; sent < end; ++sent) {
      appendStringToMessage(body(), paths[sent].str());
      claims[sent].emplace(requests_, frame(request, true));
    }
    session_->write();
  };
  sendUpTo(std::min(paths.size(), window));
  if (afterFirstWrite) afterFirstWrite();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Refilled at half the window, the server always has requests to work
    // on while the client takes the replies of the others.
    if (sent < paths.size() && sent - i <= window / 2) sendUpTo(std::min(paths.size(), i + window));
    std::optional<ReplyClaim>& claim = claims[i];
    HeldSequence reply;
    try {
      reply = pollAndWaitForMsgRef(claim->reference(), timeouts_.reply);
    } catch (ApiTimeoutException& e) {
      if (subscribe) e << StillSubscribed(stillSubscribedText(paths, ok, i));
      throw;
    }
    claim.reset();
    if (sent < paths.size()) window = paced(i + 1);
    if (reply->type == expected) {
      ok[i] = true;
      continue;
    }
    if (firstError) continue;
    try {
      reportCommandError(*reply);
    } catch (...) {
      firstError = std::current_exception();
    }
  }
  return ok;
}

std::vector<std::string> BinmsgConnection::unsubscribe(const NodePath& path) {
  startRequest(path.str());
  PathExpressionList paths(path);
  auto leaves = checkListNodes(paths, 39);
  sendSubscription(path, false);
  return leaves;
}

bool BinmsgConnection::asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) {
  startRequest(path.str());
  if (tolmServer_) {
    sendSubscription(path, subscribe);
    return false;
  }
  if (subscribe) startNoPollPeriodIfNothingWaits();
  appendStringToMessage(body(), path.str());
  appendU32(body(), tag);
  frame(subscribe ? kMsgAsyncSubscribe : kMsgAsyncUnsubscribe, false);
  session_->write();
  return true;
}

void BinmsgConnection::getValueAsPollData(const NodePath& path) {
  startRequest(path.str());
  appendStringToMessage(body(), path.str());
  const std::uint16_t reference = frame(kMsgGetAsPollData, true);
  const ReplyClaim claim(requests_, reference);
  session_->write();
  clock_->update();
  noPollTracker_.restart();
  HeldSequence reply = expectReply(reference, kMsgGetStatus, timeouts_.reply);
  handleCommandStatus(*reply, path);
}

bool BinmsgConnection::asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) {
  startRequest(path.str());
  if (tolmServer_) {
    getValueAsPollData(path);
    return false;
  }
  appendStringToMessage(body(), path.str());
  appendU32(body(), tag);
  frame(kMsgAsyncGetAsPollData, false);
  session_->write();
  return true;
}

}  // namespace qorvex
