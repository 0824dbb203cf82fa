#pragma once
// What the API session needs of a module: the public operations it calls by
// handle and the factory that builds modules on a session of their own. The
// module framework implements both; each operation of a module locks the
// module for the call, and sets are applied on the module's own thread.
#include <complex>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "threading/runnable.hpp"
#include "utils/pointer_repository/pointer_repository.hpp"

namespace qorvex {

class ClientSession;

namespace threading {
class ExceptionCarrier;
}

// The events a module has handed out to the C interface (opaque here). The
// set owns them: whatever the caller did not release is freed with the module.
using ModuleEventSet = PointerRepository;

class SessionModule : public threading::Runnable {
public:
  using threading::Runnable::Runnable;

  virtual void execute() = 0;
  virtual void finish() = 0;
  virtual bool finished() = 0;
  virtual void trigger() = 0;
  virtual double progress() = 0;
  virtual void subscribe(const std::string& path) = 0;
  virtual void unsubscribe(const std::string& path) = 0;
  virtual double getDouble(const std::string& path) = 0;
  virtual std::int64_t getInt(const std::string& path) = 0;
  virtual std::string getString(const std::string& path) = 0;
  virtual CoreNodeTree get(const std::string& path) = 0;
  virtual CoreVectorData getVector(const std::string& path) = 0;
  virtual std::vector<std::string> listNodes(const std::string& path, std::uint32_t flags) = 0;
  virtual std::string listNodesJSON(const std::string& path, std::uint32_t flags) = 0;
  virtual void read(CoreNodeTree& tree) = 0;
  virtual void readToCursor(const std::string& path) = 0;
  // Moves the read cursor on; reports the node's path, value type and chunk count.
  virtual void selectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) = 0;
  virtual const CoreNodeTree::value_type& currentNode() = 0;
  virtual ModuleEventSet& allocatedEvents() = 0;
  virtual void save(const std::string& fileName) = 0;
  virtual void setString(const std::string& path, const std::string& value) = 0;
  virtual void setComplex(const std::string& path, std::complex<double> value) = 0;
  virtual void setDouble(const std::string& path, double value) = 0;
  virtual void setInt(const std::string& path, std::int64_t value) = 0;
  virtual void setVector(const std::string& path, const CoreVectorData& value) = 0;
  // Takes out the oldest failure of the module's background saving that no
  // call has reported yet (null when none). The session raises it on a call
  // to this module, never on a call to another one.
  virtual std::exception_ptr takeSaveFailure() = 0;

  // The session and the carrier the module's thread works with: held as long
  // as the module, which its running thread holds in turn. A thread whose
  // join timed out (a stalled server) thus never works on freed objects,
  // whoever drops the module or its API session first.
  // A module whose work runs on modules of its own passes the holding on.
  virtual void holdForWorker(std::shared_ptr<ClientSession> session,
                             std::shared_ptr<threading::ExceptionCarrier> carrier) {
    heldSession_ = std::move(session);
    heldCarrier_ = std::move(carrier);
  }

protected:
  // Gives `inner`, which works with this module's session, the same holding.
  void shareHolding(SessionModule& inner) { inner.holdForWorker(heldSession_, heldCarrier_); }

private:
  // Released after the derived module's parts, which refer to them.
  std::shared_ptr<ClientSession> heldSession_;
  std::shared_ptr<threading::ExceptionCarrier> heldCarrier_;
};

class SessionModuleFactory {
public:
  virtual ~SessionModuleFactory() = default;
  // A started module of the type (0 to 13). The session and the carrier
  // outlive the module's thread.
  virtual std::shared_ptr<SessionModule> createModule(int type, threading::ExceptionCarrier& carrier,
                                                      ClientSession& session, const std::string& pathPrefix,
                                                      const std::string& fileNamePrefix) = 0;
  // A started recorder with its buffer size and flags.
  virtual std::shared_ptr<SessionModule> createRecorderModule(threading::ExceptionCarrier& carrier,
                                                              ClientSession& session, double bufferSize,
                                                              std::uint32_t flags, const std::string& pathPrefix,
                                                              const std::string& fileNamePrefix) = 0;
};

// The process-wide factory that new API sessions use (set by the module
// framework when it is linked in; none by default).
void setSessionModuleFactory(std::shared_ptr<SessionModuleFactory> factory);
std::shared_ptr<SessionModuleFactory> sessionModuleFactory();

}  // namespace qorvex
