#pragma once
// The native object behind `qxDAQServer`: one API session plus the liveness
// flag that module objects watch, the program-log start mark and the debug
// flag handed to every conversion of this object's node data.
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "api/common/api_session.hpp"
#include "qxInterface/qxPython/demod_column_poll.hpp"
#include "qxInterface/qxPython/exclusive_turn.hpp"
#include "qxInterface/qxPython/interruptible_wait.hpp"
#include "qxInterface/qxPython/kept_poll_result.hpp"

namespace qorvex::python {

namespace py = pybind11;

// True until the server object is destroyed; shared with its module objects.
// Atomic: module calls may test it on other threads.
struct PyDaqServerAlive {
  std::atomic<bool> alive{true};
};

// Keyword flags of the listings and of `get` into the flag word; names not
// in the table, or outside `allowed`, raise TypeError.
std::uint32_t applyFlagKeywords(std::uint32_t flags, const py::dict& kwargs, std::uint32_t allowed);
// An optional flags argument: int or integer-like, 0 to 2^32-1, never float.
std::uint32_t flagsArgument(const py::handle& value);

struct PartialConversion;

class PyDaqServer : public ApiSession {
public:
  PyDaqServer(const std::string& host, std::uint16_t port);
  PyDaqServer(const std::string& host, std::uint16_t port, std::uint32_t apiLevel);
  ~PyDaqServer();

  const std::shared_ptr<PyDaqServerAlive>& aliveFlag() const noexcept { return alive_; }
  // Whether the object was made in this process, not inherited by fork().
  bool madeInThisProcess() const noexcept { return ownerPid_ == ::getpid(); }
  bool debug() const noexcept { return debug_; }
  void setDebug(bool on) noexcept { debug_ = on; }

  // Reads.
  py::object get(const std::string& paths, const py::args& args, const py::kwargs& kwargs);
  py::list getList(const std::string& path, std::uint32_t flags);
  py::list listNodesPy(const std::string& path, const py::args& args, const py::kwargs& kwargs);
  py::str listNodesJsonPy(const std::string& path, const py::args& args, const py::kwargs& kwargs);
  void helpPy(const std::string& path);

  // Writes and streams.
  void setByObject(const std::string& path, const py::object& value);
  void setItems(const py::object& items);
  void setDeprecated(const py::object& items);
  void setVectorPy(const std::string& path, const py::object& value);
  void connectPy();
  void subscribePy(const py::object& path);
  void unsubscribePy(const py::object& path);
  // Time-outs are taken signed, so that a negative one is refused with its
  // range rather than by the argument conversion.
  py::object pollPy(double seconds, std::int64_t timeoutMs, std::uint32_t flags, bool flat);
  py::dict pollEventPy(std::int64_t timeoutMs);
  void syncPy();

  // Debug log controls.
  void setDebugLevel(int severity);
  void setDebugLevelConsole(int severity);
  void setDebugLevelFile(int severity);

private:
  void ensureLogging();
  // With the lock and the poll turn: what the polls keep goes when the
  // session's stream epoch has moved on since it was gathered.
  void dropKeptIfStale(std::uint64_t epoch);
  void dropKept(std::uint64_t epoch);
  // After the conversion of `tree` failed: what it converted is the next
  // poll's result, what it did not reach is continued by the poll after.
  void keepAfterFailedConversion(CoreNodeTree& tree, const PartialConversion& converted, std::uint32_t flags) noexcept;

  const pid_t ownerPid_ = ::getpid();
  std::shared_ptr<PyDaqServerAlive> alive_ = std::make_shared<PyDaqServerAlive>();
  bool loggingStarted_ = false;
  bool debug_ = false;
  // A poll that gets nothing before any subscribe says why, once; also after
  // a connect() that made a new connection, which dropped the subscriptions.
  bool subscribed_ = false;
  bool pollHintLogged_ = false;
  bool subscriptionsDropped_ = false;
  // One poll or pollEvent of this session at a time: the state below is
  // theirs (polls from several threads run one after another).
  ExclusiveTurn pollTurn_;
  // The stream epoch (ApiSession::streamEpoch) the state below was gathered
  // in: none of it outlives the connection or a sync.
  std::uint64_t keptEpoch_ = 0;
  // The flags the pending tree was gathered with, and those of the kept
  // result (both may be kept at once after a conversion that failed).
  std::uint32_t keptFlags_ = 0;
  std::uint32_t keptResultFlags_ = 0;
  // What an interrupted poll had received; the next poll goes on from it.
  CoreNodeTree pendingPoll_;
  DemodColumnPoll demodColumns_;
  // What a poll interrupted after its conversion made; the next poll returns it.
  KeptPollResult keptResult_;
  // The event an interrupted pollEvent had received; the next one returns it.
  std::shared_ptr<QxNode> pendingEvent_;
  // The end of the connection met by a poll that returned what came before
  // it: the next poll or pollEvent raises it.
  std::exception_ptr connectionEnd_;
};

// How the end of a Python `qxDAQServer` drops its session. A child made by
// fork() leaves a session of its parent as it is: its connection, the
// orchestrator's thread and its modules' threads are the parent's, and a
// disconnect or join there would wait for threads the child does not have.
// The child's exit frees the memory.
struct DropUnlessInherited {
  void operator()(PyDaqServer* session) const noexcept;
};

using PyDaqServerClass = py::class_<PyDaqServer, std::unique_ptr<PyDaqServer, DropUnlessInherited>>;

}  // namespace qorvex::python
