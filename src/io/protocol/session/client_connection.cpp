#include "io/protocol/session/client_connection.hpp"

#include "utils/exception/earlier_request.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

// One request after the other: each read's reply is in before the next goes out.
void ClientConnection::readThenSubscribeAll(std::vector<PathExpressionList>& reads, const std::vector<NodePath>& paths,
                                            const std::function<void(std::vector<NodeRead>&)>& takeReads) {
  std::vector<NodeRead> results(reads.size());
  // A refusal of an earlier request that a read's wait raises is the call's
  // to raise, once its reads and subscriptions are done: raised at once, it
  // would leave the paths unsubscribed. The read it cut is read again by
  // the caller as any failed read.
  std::exception_ptr earlier;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    try {
      results[i].events = getNodes(reads[i], 0);
    } catch (const ApiTimeoutException&) {
      throw;
    } catch (const QXTimeoutException&) {
      // A connection through an orchestrator times out so: each further read
      // would wait as long again.
      throw;
    } catch (const std::exception& e) {
      if (isEarlierRequestRefusal(e) && !earlier) earlier = std::current_exception();
      results[i].failure = std::current_exception();
    }
  }
  try {
    takeReads(results);
    subscribeAll(paths);
  } catch (...) {
    // The earlier refusal comes first; the call's own failure is logged.
    if (!earlier) throw;
    try {
      throw;
    } catch (const std::exception& e) {
      QX_LOG(warning) << "After an earlier request's refusal, the subscribe failed too: " << e.what();
    }
  }
  if (earlier) std::rethrow_exception(earlier);
}

}  // namespace qorvex
