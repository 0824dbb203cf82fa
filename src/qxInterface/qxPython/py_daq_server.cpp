#include "qxInterface/qxPython/py_daq_server.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <regex>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/console_warning.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "qxInterface/qxPython/kept_result_flags.hpp"
#include "qxInterface/qxPython/py_data.hpp"
#include "qxInterface/qxPython/py_multi_set.hpp"
#include "qxInterface/qxPython/py_values.hpp"
#include "qxInterface/qxPython/span_scope.hpp"
#include "threading/interrupt_check.hpp"
#include "threading/whole_call.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/qx_folder.hpp"
#include "utils/path/path_utils.hpp"
#include "utils/text/closest_path.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex::python {

namespace {

constexpr std::uint32_t kAllFlagBits = 0xFFFFFFFFu;
constexpr std::uint32_t kSettingsOnly = 0x8;
constexpr const char* kApiLevelWarning =
    "Warning: Initializing a qxDAQServer without specifying the api level is not recommended. Use "
    "qxDAQServer(host, port, api_level) instead. To find more about API levels please refer to "
    "the Tessra programming manual, section \"API levels\".";

// A signal handler that polls the session whose poll it interrupted.
constexpr const char* kPollUnderWayHere =
    "A poll of this session is under way on this thread: a signal handler that ran while it waited cannot poll "
    "the same session. Poll it after the interrupted call has returned, or poll another session.";

// Listing flags recursive | absolute | leavesonly.
constexpr std::uint32_t kEveryLeafAbsolute = 0x1 | 0x2 | 0x4;

const std::map<std::string, std::uint32_t>& flagKeywords() {
  static const std::map<std::string, std::uint32_t> table = {
      {"recursive", 0x1},        {"absolute", 0x2},          {"leafsonly", 0x4},     {"leavesonly", 0x4},
      {"settingsonly", 0x8},     {"streamingonly", 0x10},    {"subscribedonly", 0x20},
      {"basechannel", 0x40},     {"basechannelonly", 0x40},  {"getonly", 0x80},
      {"excludestreaming", 0x100000}, {"excludevectors", 0x1000000}};
  return table;
}

bool truthValue(const py::handle& value) {
  if (value.is_none()) return false;
  return value.cast<bool>();
}

void warnDeprecated(const char* text) {
  if (PyErr_WarnEx(PyExc_DeprecationWarning, text, 1) != 0) PyErr_Clear();
}

// A node path matches when it begins with the expression, each "*" standing
// for characters of one path level.
bool matchesPathExpression(const std::string& expression, const std::string& path) {
  std::string pattern;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    const char c = expression[i];
    if (c == '*') {
      if (i + 1 < expression.size() && expression[i + 1] == '/') {
        pattern += "[^/]+/";
        ++i;
      } else {
        pattern += "[^/]*";
      }
    } else if (std::string("\\^$.|?+()[]{}").find(c) != std::string::npos) {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  const std::regex re("^(" + pattern + ")(/.*)?", std::regex::icase);
  return std::regex_search(path, re);
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isText(const py::handle& value) {
  if (py::hasattr(value, "ndim") && value.attr("ndim").cast<long long>() != 0) return false;
  return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr());
}

const std::vector<std::string>& resetNodePaths() {
  static const std::vector<std::string> paths = {"/SYSTEM/SHUTDOWN", "/RAW/SYSTEM/RESTART", "/FEATURES/CODE"};
  return paths;
}

}  // namespace

std::uint32_t flagsArgument(const py::handle& value) {
  constexpr std::string_view kRange = "an unsigned 32-bit integer";
  if (PyFloat_Check(value.ptr()) || PyUnicode_Check(value.ptr())) throwOutOfRange(value, "flags", kRange);
  try {
    return value.cast<std::uint32_t>();
  } catch (const py::cast_error&) {
    throwOutOfRange(value, "flags", kRange);
  }
}

std::uint32_t applyFlagKeywords(std::uint32_t flags, const py::dict& kwargs, std::uint32_t allowed) {
  std::map<std::string, bool> values;
  for (const auto& [key, value] : kwargs) values[key.cast<std::string>()] = truthValue(value);
  if (auto all = values.find("all"); all != values.end()) {
    if (all->second) flags = 0;
    values.erase(all);
  }
  for (const auto& [key, on] : values) {
    auto it = flagKeywords().find(key);
    if (it == flagKeywords().end() || (it->second & allowed) == 0) {
      throw py::type_error("got an unexpected flag " + quotedInput(key) + "");
    }
    flags &= ~it->second;
    if (on) flags |= it->second;
  }
  return flags;
}

PyDaqServer::PyDaqServer(const std::string& host, std::uint16_t port) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.__init__()");
  warnDeprecated(kApiLevelWarning);
  withoutInterpreterLock([&] { initialize(host, port, 6, ""); });
  initPathLocale();
}

PyDaqServer::PyDaqServer(const std::string& host, std::uint16_t port, std::uint32_t apiLevel) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.__init__()");
  withoutInterpreterLock([&] { initialize(host, port, static_cast<std::int32_t>(apiLevel), ""); });
  initPathLocale();
}

PyDaqServer::~PyDaqServer() { alive_->alive = false; }

void DropUnlessInherited::operator()(PyDaqServer* session) const noexcept {
  if (session->madeInThisProcess()) delete session;
}

py::object PyDaqServer::get(const std::string& paths, const py::args& args, const py::kwargs& kwargs) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.get()");
  const std::size_t n = args.size();
  bool flat = false;
  if (n >= 1) {
    if (!PyBool_Check(args[0].ptr())) throw py::type_error("first optional positional argument of get() must be boolean");
    flat = args[0].cast<bool>();
  }
  std::uint32_t flags = kSettingsOnly;
  bool explicitFlags = false;
  if (n >= 2) {
    flags = flagsArgument(args[1]);
    explicitFlags = true;
  }
  if (n > 2) throw py::type_error("get() takes from 1 to 2 optional positional arguments but more were given");
  py::dict rest;
  for (const auto& [key, value] : kwargs) rest[key] = value;
  if (rest.contains("flat")) {
    flat = truthValue(rest["flat"]);
    PyDict_DelItemString(rest.ptr(), "flat");
  }
  if (!explicitFlags && !rest.empty()) explicitFlags = true;
  flags = applyFlagKeywords(flags, rest, kAllFlagBits);
  QxNodeList nodes = withoutInterpreterLock([&] { return ApiSession::get(paths, static_cast<std::int32_t>(flags)); });
  if (!explicitFlags) {
    for (const std::string& raw : splitOnCommaOrNewline(paths)) {
      const std::string expression = trimmed(raw);
      bool found = false;
      for (const auto& node : nodes) {
        if (node && matchesPathExpression(expression, node->path())) {
          found = true;
          break;
        }
      }
      if (!found) {
        throw py::type_error("get() failed to return any node for path " + quotedInput(expression) +
                             " with default flags (settingsonly=True).");
      }
    }
  }
  return nodeListToPython(nodes, flat, debug_);
}

py::list PyDaqServer::getList(const std::string& path, std::uint32_t flags) {
  warnDeprecated("getList(...) is deprecated in favor of get(...)");
  const QxNodeList nodes = withoutInterpreterLock([&] { return ApiSession::get(path, static_cast<std::int32_t>(flags)); });
  py::list list;
  for (const auto& node : nodes) {
    py::list pair;
    pair.append(textToPython(node->path()));
    pair.append(PythonVisitor(*node, debug_).result);
    list.append(pair);
  }
  return list;
}

namespace {

template <typename Call>
auto listWithFlags(const char* name, std::uint32_t defaultFlags, std::uint32_t allowed, const py::args& args,
                   const py::kwargs& kwargs, const char* countMessage, Call call) {
  std::uint32_t flags = defaultFlags;
  if (args.size() >= 1) flags = flagsArgument(args[0]);
  if (args.size() > 1) throw py::type_error(countMessage);
  flags = applyFlagKeywords(flags, kwargs, allowed);
  return call(flags);
}

}  // namespace

py::list PyDaqServer::listNodesPy(const std::string& path, const py::args& args, const py::kwargs& kwargs) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.listNodes()");
  return listWithFlags("listNodes", 0x2, kAllFlagBits, args, kwargs,
                       "listNodes() takes 1 optional positional argument but more were given",
                       [&](std::uint32_t flags) {
                         return textListToPython(withoutInterpreterLock([&] { return listNodes(path, flags); }));
                       });
}

py::str PyDaqServer::listNodesJsonPy(const std::string& path, const py::args& args, const py::kwargs& kwargs) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.listNodesJSON()");
  return listWithFlags("listNodesJSON", 0, kAllFlagBits & ~0x7u, args, kwargs,
                       "listNodesJSON() takes 1 optional positional argument but more were given",
                       [&](std::uint32_t flags) {
                         return textToPython(withoutInterpreterLock([&] { return listNodesJson(path, flags); }));
                       });
}

void PyDaqServer::helpPy(const std::string& path) {
  const std::string text = withoutInterpreterLock([&] {
    std::string found = help(path);
    if (found.find("No corresponding node has been found.") != std::string::npos) {
      const std::string closest = closestNodePath(path, listNodes("/", kEveryLeafAbsolute));
      if (!closest.empty()) found += "The closest node is " + closest + ".\n";
    }
    return found;
  });
  py::print(textToPython(text));
}

void PyDaqServer::setByObject(const std::string& path, const py::object& value) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.set()");
  if (isIntegral(value)) {
    const std::int64_t v = castPyToInt64(value);
    ActiveSpanScope inner(kTracerName, "qxDAQServer.setInt()");
    withoutInterpreterLock([&] { setInt(path, v); });
  } else if (auto d = pyAsDouble(value)) {
    ActiveSpanScope inner(kTracerName, "qxDAQServer.setDouble()");
    withoutInterpreterLock([&] { setDouble(path, *d); });
  } else if (auto c = pyAsComplex(value)) {
    ActiveSpanScope inner(kTracerName, "qxDAQServer.setComplex()");
    withoutInterpreterLock([&] { setComplex(path, *c); });
  } else if (pyAsWideText(value)) {
    ActiveSpanScope inner(kTracerName, "qxDAQServer.setString()");
    const std::string text = textNodeValue(value);
    withoutInterpreterLock([&] { setString(path, text); });
  } else {
    ActiveSpanScope inner(kTracerName, "qxDAQServer.setVector()");
    setVectorPy(path, value);
  }
}

void PyDaqServer::setVectorPy(const std::string& path, const py::object& value) {
  VectorArgument v = pythonToQxVector(value);
  v.keepPrivateCopy();  // the array may change under another thread meanwhile
  withoutInterpreterLock([&] { setVector(path, v.data, v.elementType, v.count); });
}

namespace {

SetTarget plainTarget(ApiSession& s) {
  SetTarget t;
  t.setInt = [&s](const std::string& p, std::int64_t v) { s.setInt(p, v); };
  t.setDouble = [&s](const std::string& p, double v) { s.setDouble(p, v); };
  t.setComplex = [&s](const std::string& p, std::complex<double> v) { s.setComplex(p, v); };
  t.setText = [&s](const std::string& p, const std::string& v) {
    s.setByte(p, std::vector<std::uint8_t>(v.begin(), v.end()));
  };
  t.setVector = [&s](const std::string& p, const VectorArgument& v) {
    s.setVector(p, v.data, v.elementType, v.count);
  };
  return t;
}

SetTarget transactionalTarget(ApiSession& s) {
  SetTarget t;
  t.setInt = [&s](const std::string& p, std::int64_t v) { s.transactionalSetInt(p, v); };
  t.setDouble = [&s](const std::string& p, double v) { s.transactionalSetDouble(p, v); };
  t.setComplex = [&s](const std::string& p, std::complex<double> v) { s.transactionalSetComplex(p, v); };
  t.setText = [&s](const std::string& p, const std::string& v) {
    s.transactionalSetBytes(p, std::vector<std::uint8_t>(v.begin(), v.end()));
  };
  t.setVector = [&s](const std::string& p, const VectorArgument& v) {
    s.transactionalSetVector(p, v.data, static_cast<std::uint32_t>(v.elementType), v.count);
  };
  return t;
}

void applyPlain(ApiSession& s, const std::vector<SetEntry>& entries) {
  applySetEntriesInterruptibly(entries, plainTarget(s));
}

}  // namespace

void PyDaqServer::setItems(const py::object& given) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.set()");
  const py::object items = setPairsOf(given);
  const Py_ssize_t n = PyObject_Size(items.ptr());
  if (n < 0) throw py::error_already_set();
  if (n <= 1) {
    applyPlain(*this, collectSetEntries(items));
    return;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::object entry = items[py::int_(i)];
    const Py_ssize_t size = PyObject_Size(entry.ptr());
    if (size < 0) throw py::error_already_set();
    if (size != 2) QX_THROW(QXException("Path and value must form a pair in the list."));
    const std::string path = py::str("").attr("join")(entry[py::int_(0)]).cast<std::string>();
    const std::string normalized = normalizedPathCopy(path);
    const std::string level = firstPathLevel(normalized);
    const std::string rest = normalized.size() > level.size() + 1 ? normalized.substr(level.size() + 1) : "";
    for (const std::string& reset : resetNodePaths()) {
      if (rest == reset) throw py::value_error("Nodes that trigger a device reset may not be set within a transaction. ");
    }
  }
  // Every value is converted before the transaction opens, so a bad value
  // never leaves one half-built. The transaction runs as one piece of work
  // on one thread without the interpreter lock: the session's transaction
  // turn keeps other threads' calls out of it meanwhile.
  const std::vector<SetEntry> entries = collectSetEntries(items);
  withoutInterpreterLock([&] {
    // One call of the user, bounded as a whole where the connection bounds its waits.
    const threading::WholeCall whole;
    beginTransaction();
    try {
      applySetEntries(entries, transactionalTarget(*this));
    } catch (...) {
      try {
        endTransaction();
      } catch (const std::exception& e) {
        QX_LOG(warning) << "Ending the transaction after a failed set failed: " << e.what();
      }
      throw;
    }
    endTransaction();
  });
}

void PyDaqServer::setDeprecated(const py::object& items) { applyPlain(*this, collectSetEntries(setPairsOf(items))); }

namespace {

template <typename Fn>
void forEachPath(const py::object& path, Fn fn) {
  if (isText(path)) {
    fn(path.cast<std::string>());
    return;
  }
  const Py_ssize_t n = PyObject_Size(path.ptr());
  if (n < 0) throw py::error_already_set();
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::object element = path[py::int_(i)];
    if (!isText(element)) QX_THROW(QXException("Illegal type"));
    fn(element.cast<std::string>());
  }
}

}  // namespace

void PyDaqServer::connectPy() {
  if (withoutInterpreterLock([&] { return connect(); }) && subscribed_) {
    subscribed_ = false;
    subscriptionsDropped_ = true;
    pollHintLogged_ = false;
  }
}

void PyDaqServer::subscribePy(const py::object& path) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.subscribe()");
  std::vector<std::string> paths;
  forEachPath(path, [&paths](const std::string& p) { paths.push_back(p); });
  withoutInterpreterLock([&] { subscribeAll(paths); });
  subscribed_ = true;
}

void PyDaqServer::unsubscribePy(const py::object& path) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.unsubscribe()");
  std::vector<std::string> paths;
  forEachPath(path, [&paths](const std::string& p) { paths.push_back(p); });
  withoutInterpreterLock([&] {
    for (const std::string& p : paths) unsubscribe(p);
  });
}

py::object PyDaqServer::pollPy(double seconds, std::int64_t timeoutArgument, std::uint32_t flags, bool flat) {
  ActiveSpanScope span(kTracerName, "qxDAQServer.poll()");
  // The texts name the value given and the range it must lie in.
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 36000.0)
    QX_THROW(QXException(fmt::format("Illegal duration: {} s. The recording time must be >= 0 and <= 36000 s.",
                                     seconds)));
  if (timeoutArgument < 0)
    QX_THROW(QXException(fmt::format(
        "Illegal timeout value: {} ms. The time-out (timeout_ms) must be >= 0 and <= 100000 ms.", timeoutArgument)));
  if (timeoutArgument > 100000)
    QX_THROW(QXException(
        fmt::format("Illegal timeout value: {} ms. The time-out must be <= 100000 ms.", timeoutArgument)));
  const auto timeoutMs = static_cast<std::uint32_t>(timeoutArgument);
  const bool debug = debug_;
  const ExclusiveTurn::Held turn = pollTurn_.claim(kPollUnderWayHere);
  dropKeptIfStale(withoutInterpreterLock([&] { return streamEpoch(); }));
  constexpr std::uint32_t kLossFlags = kPollFlagFill | kPollFlagDetect | kPollFlagThrow;
  if (!keptResult_.empty()) {
    if ((flags & kLossFlags) == (keptResultFlags_ & kLossFlags)) return keptResult_.take(flat);
    // Made under other flags: this poll's apply to it.
    auto byPath = py::reinterpret_steal<py::dict>(keptResult_.take(true).release());
    const std::uint32_t gathered = std::exchange(keptResultFlags_, flags);
    try {
      python::reapplyPollFlags(byPath, static_cast<int>(flags), static_cast<int>(gathered),
                               [this](const std::string& path) {
                                 return withoutInterpreterLock([&] { return streamStartOf(path); });
                               });
    } catch (...) {
      keptResult_.keep(byPath, true, {});
      throw;
    }
    if (flat) return byPath;
    keptResult_.keep(byPath, true, {});
    return keptResult_.take(false);
  }
  if (connectionEnd_) std::rethrow_exception(std::exchange(connectionEnd_, nullptr));
  using Clock = std::chrono::steady_clock;
  // Slices of half the slice time each for recording and for the last event
  // wait keep every slice within kWaitSlice.
  constexpr auto kHalfSlice = std::chrono::duration<double>(kWaitSlice) / 2;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const auto eventDeadline = start + std::chrono::milliseconds(timeoutMs);
  const std::uint64_t eventWaitMs =
      std::min<std::uint64_t>(timeoutMs, std::chrono::duration_cast<std::chrono::milliseconds>(kHalfSlice).count());
  CoreNodeTree tree = std::exchange(pendingPoll_, {});
  // A poll going on from an interrupted one keeps the columns that one took,
  // unless it asks for other loss handling: then what that one took is
  // checked again under this poll's flags.
  if (tree.empty()) {
    demodColumns_.start(static_cast<int>(flags));
  } else if ((flags & kLossFlags) != (keptFlags_ & kLossFlags)) {
    demodColumns_.giveBack(tree);
    demodColumns_.start(static_cast<int>(flags));
    try {
      withoutInterpreterLock([&] {
        reapplyPollFlags(tree, static_cast<std::int32_t>(flags), static_cast<std::int32_t>(keptFlags_));
      });
    } catch (...) {
      pendingPoll_ = std::move(tree);
      keptFlags_ = flags;
      throw;
    }
  }
  keptFlags_ = flags;
  const PollAppendObserver takeColumns = [this](CoreNodeTree::value_type& entry) { demodColumns_.take(entry); };
  logPoll(seconds, timeoutMs);
  // A connect or sync of another thread between two slices: what this poll
  // took before it belongs to the old streams and goes.
  bool stale = false;
  const auto slice = [&] {
    const std::chrono::duration<double> left = deadline - Clock::now();
    const double sliceSeconds = std::clamp(left, std::chrono::duration<double>::zero(), kHalfSlice).count();
    {
      const DemodColumnPoll::SliceScope scope(demodColumns_, tree);
      if (!pollSliceInEpoch(keptEpoch_, tree, sliceSeconds, eventWaitMs, static_cast<std::int32_t>(flags),
                            &takeColumns)) {
        stale = true;
        return false;
      }
    }
    const auto now = Clock::now();
    if (now <= deadline) return false;
    // Past the recording time a poll that got nothing yet waits out the
    // event time-out, as one long event wait would.
    return now >= eventDeadline || demodColumns_.holdsAny() ||
           std::any_of(tree.begin(), tree.end(), [](const auto& entry) { return !entry.second->allChunksEmpty(); });
  };
  try {
    waitInSlices(slice, [&] {
      if (std::exchange(stale, false)) {
        tree.clear();
        dropKept(withoutInterpreterLock([&] { return streamEpoch(); }));
        demodColumns_.start(static_cast<int>(flags));
      }
      demodColumns_.growBetweenSlices(tree);
    });
    // A Ctrl-C during the last slice ends the call before the conversion.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  } catch (const ApiConnectionException&) {
    // The connection ended: what it delivered before the end is this poll's
    // result, and the end the next poll's error (raised now when there is
    // nothing to deliver).
    if (!demodColumns_.holdsAny() &&
        std::all_of(tree.begin(), tree.end(), [](const auto& entry) { return entry.second->allChunksEmpty(); })) {
      pendingPoll_ = std::move(tree);
      throw;
    }
    connectionEnd_ = std::current_exception();
  } catch (...) {
    // Interrupted, or a refused frame: the poll fails, not the samples
    // received before it; they are the next poll's.
    pendingPoll_ = std::move(tree);
    throw;
  }
  std::erase_if(tree, [this](const auto& entry) {
    return entry.second->allChunksEmpty() && !demodColumns_.holds(entry.first);
  });
  if (tree.empty() && !subscribed_ && !pollHintLogged_) {
    pollHintLogged_ = true;
    if (subscriptionsDropped_)
      logging::warnOnConsole("poll: nothing is subscribed on this session, so no data arrives: connect() made a new "
                             "connection, which holds none of the subscriptions of the lost one; call subscribe(path) "
                             "again.");
    else
      QX_LOG(warning) << "poll: nothing is subscribed on this session, so no data arrives; call subscribe(path) "
                         "before poll.";
  }
  PartialConversion converted;
  py::object result;
  try {
    result = releaseNodeMapToPython(tree, flat, debug, &demodColumns_, &converted);
  } catch (...) {
    keepAfterFailedConversion(tree, converted, flags);
    throw;
  }
  // A Ctrl-C during the conversion: the converted samples are the next poll's.
  if (PyErr_CheckSignals() != 0) {
    py::error_already_set interrupt;
    std::vector<std::string> paths;
    if (!flat) {
      paths.reserve(tree.size());
      for (const auto& entry : tree) paths.push_back(entry.first);
    }
    keptResult_.keep(result, flat, std::move(paths));
    keptResultFlags_ = flags;
    throw interrupt;
  }
  return result;
}

void PyDaqServer::keepAfterFailedConversion(CoreNodeTree& tree, const PartialConversion& converted,
                                            std::uint32_t flags) noexcept {
  // What was converted is returned by the next poll; the nodes it did not
  // reach, with their columns, are continued by the one after.
  std::vector<std::string> paths;
  bool pathsKnown = true;
  try {
    if (!converted.flat) {
      for (const auto& [path, node] : tree)
        if (!node) paths.push_back(path);
    }
  } catch (...) {
    // No memory for the paths: a nested result is kept as it was made.
    pathsKnown = false;
  }
  std::erase_if(tree, [](const auto& entry) { return !entry.second; });
  demodColumns_.keepFor(tree);
  pendingPoll_ = std::move(tree);
  if (!pathsKnown && converted.result) {
    keptResult_.keep(converted.result, false, {});
    keptResultFlags_ = flags;
  } else if (converted.result && (converted.flat ? PyDict_Size(converted.result.ptr()) > 0 : !paths.empty())) {
    keptResult_.keepPartial(converted.result, converted.flat, std::move(paths));
    keptResultFlags_ = flags;
  }
}

py::dict PyDaqServer::pollEventPy(std::int64_t timeoutArgument) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::uint32_t>::max();
  if (timeoutArgument < 0 || timeoutArgument > kLargest)
    QX_THROW(QXException(fmt::format("Illegal timeout value: {} ms. The time-out (timeout_ms) must be >= 0 and <= {} ms.",
                                     timeoutArgument, kLargest)));
  const auto timeoutMs = static_cast<std::uint32_t>(timeoutArgument);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const ExclusiveTurn::Held turn = pollTurn_.claim(kPollUnderWayHere);
  dropKeptIfStale(withoutInterpreterLock([&] { return streamEpoch(); }));
  logPollEvent(timeoutMs);
  if (!pendingEvent_ && connectionEnd_) std::rethrow_exception(std::exchange(connectionEnd_, nullptr));
  std::shared_ptr<QxNode> node = std::exchange(pendingEvent_, nullptr);
  const auto keepOnInterrupt = [&] {
    if (PyErr_CheckSignals() == 0) return;
    py::error_already_set interrupt;
    if (node && !node->empty()) pendingEvent_ = node;
    throw interrupt;
  };
  if (!node) {
    waitInSlices([&] {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      const auto wait = std::clamp(left, std::chrono::milliseconds::zero(), kWaitSlice);
      node = pollEventSlice(static_cast<std::uint64_t>(wait.count()));
      return (node && !node->empty()) || Clock::now() >= deadline;
    });
    // A Ctrl-C during the last slice: its event is the next call's.
    keepOnInterrupt();
  }
  py::dict d;
  try {
    if (node && !node->empty())
      d[receivedTextToPython(node->path().data(), node->path().size())] = PythonVisitor(*node, debug_).result;
  } catch (...) {
    // A conversion that failed (no memory) leaves the event to the next call.
    pendingEvent_ = node;
    throw;
  }
  // The same during the conversion (which leaves the node as it was).
  keepOnInterrupt();
  return d;
}

void PyDaqServer::syncPy() {
  withoutInterpreterLock([&] { sync(); });
}

void PyDaqServer::dropKeptIfStale(std::uint64_t epoch) {
  if (epoch != keptEpoch_) dropKept(epoch);
}

void PyDaqServer::dropKept(std::uint64_t epoch) {
  pendingPoll_.clear();
  keptResult_.drop();
  pendingEvent_.reset();
  connectionEnd_ = nullptr;
  keptEpoch_ = epoch;
}

void PyDaqServer::ensureLogging() {
  if (!loggingStarted_) loggingStarted_ = logging::initLogging("qxPython");
}

void PyDaqServer::setDebugLevel(int severity) {
  ensureLogging();
  logging::setLevel(severity);
}

void PyDaqServer::setDebugLevelConsole(int severity) {
  ensureLogging();
  logging::setConsoleLevel(severity);
}

void PyDaqServer::setDebugLevelFile(int severity) {
  ensureLogging();
  logging::setFileLevel(severity);
}

}  // namespace qorvex::python
