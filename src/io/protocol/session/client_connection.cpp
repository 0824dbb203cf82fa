#include "io/protocol/session/client_connection.hpp"

#include "utils/exception/earlier_request.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

// One request after the other: each read's reply is in before the next goes out.
void ClientConnection::readThenSubscribeAll(std::vector<PathExpressionList>& reads, const std::vector<NodePath>& paths,
                                            const std::function<void(std::vector<NodeRead>&)>& takeReads) {
  std::vector<NodeRead> results(reads.size());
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
      if (isEarlierRequestRefusal(e)) throw;
      results[i].failure = std::current_exception();
    }
  }
  takeReads(results);
  subscribeAll(paths);
}

}  // namespace qorvex
