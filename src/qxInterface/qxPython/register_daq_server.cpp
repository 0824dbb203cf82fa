// The Python surface of `qxDAQServer`: constructors, methods and properties
// in registration order.
#include <pybind11/complex.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "logging/logger.hpp"
#include "qxInterface/qxPython/py_daq_server.hpp"
#include "qxInterface/qxPython/py_data.hpp"
#include "qxInterface/qxPython/py_values.hpp"
#include "qxInterface/qxPython/registration.hpp"
#include "qxInterface/qxPython/span_scope.hpp"

namespace qorvex::python {

namespace {

const char* const kSeverityScale =
    "Debug level (trace:0, debug:1, info:2, status:3,\n        warning:4, error:5, fatal:6).";

const std::string kListNodesDoc =
    "This function returns a list of node names found at the specified path.\n\n"
    "Args:\n"
    "    path:  Path for which the nodes should be listed. The path may\n"
    "           contain wildcards so that the returned nodes do not\n"
    "           necessarily have to have the same parents.\n"
    "    flags: Flags specifying how the selected nodes are listed\n"
    "           (see `qorvex.core.qxListEnum`). Flags can also specified by\n"
    "           the keyword arguments below.\n\n"
    "    recursive: Returns the nodes recursively (default: False)\n"
    "    absolute: Returns absolute paths (default: True)\n"
    "    leavesonly: Returns only nodes that are leaves, which means they\n"
    "           are at the outermost level of the tree (default: False).\n"
    "    settingsonly: Returns only nodes which are marked as setting\n"
    "           (default: False).\n"
    "    streamingonly: Returns only streaming nodes (default: False).\n"
    "    subscribedonly: Returns only subscribed nodes (default: False).\n"
    "    basechannelonly: Return only one instance of a node in case of\n"
    "           multiple channels (default: False).\n"
    "    getonly: Return only nodes that can be used in a get request\n"
    "    excludestreaming: Exclude streaming nodes (default: False).\n"
    "    excludevectors: Exclude vector nodes (default: False).\n\n"
    "Returns:\n    List of node names.";

const std::string kListNodesJsonDoc =
    "Returns a list of nodes with description found at the specified path.\n\n"
    "Tolm devices do not support this functionality.\n\n"
    "Args:\n"
    "    path:  Path for which the nodes should be listed. The path may\n"
    "           contain wildcards so that the returned nodes do not\n"
    "           necessarily have to have the same parents.\n"
    "    flags: Flags specifying how the selected nodes are listed\n"
    "           (see `qorvex.core.qxListEnum`). Flags can also specified by\n"
    "           the keyword arguments below.\n"
    "    settingsonly: Returns only nodes which are marked as setting\n"
    "           (default: False).\n"
    "    streamingonly: Returns only streaming nodes (default: False).\n"
    "    subscribedonly: Returns only subscribed nodes (default: False).\n"
    "    basechannelonly: Return only one instance of a node in case of\n"
    "           multiple channels (default: False).\n"
    "    excludestreaming: Exclude streaming nodes (default: False).\n"
    "    excludevectors: Exclude vector nodes (default: False).\n\n"
    "Returns:\n    JSON dictionary nodepath:information";

const char* const kLogOnDoc =
    "Enables logging of commands sent to a server.\n\n"
    "Args:\n"
    "    flags: Flags (LOG_NONE:             0x00000000\n"
    "                  LOG_SET_DOUBLE:       0x00000001\n"
    "                  LOG_SET_INT:          0x00000002\n"
    "                  LOG_SET_BYTE:         0x00000004\n"
    "                  LOG_SET_STRING:       0x00000008\n"
    "                  LOG_SYNC_SET_DOUBLE:  0x00000010\n"
    "                  LOG_SYNC_SET_INT:     0x00000020\n"
    "                  LOG_SYNC_SET_BYTE:    0x00000040\n"
    "                  LOG_SYNC_SET_STRING:  0x00000080\n"
    "                  LOG_GET_DOUBLE:       0x00000100\n"
    "                  LOG_GET_INT:          0x00000200\n"
    "                  LOG_GET_BYTE:         0x00000400\n"
    "                  LOG_GET_STRING:       0x00000800\n"
    "                  LOG_GET_DEMOD:        0x00001000\n"
    "                  LOG_GET_DIO:          0x00002000\n"
    "                  LOG_GET_AUXIN:        0x00004000\n"
    "                  LOG_GET_COMPLEX:      0x00008000\n"
    "                  LOG_LISTNODES:        0x00010000\n"
    "                  LOG_SUBSCRIBE:        0x00020000\n"
    "                  LOG_UNSUBSCRIBE:      0x00040000\n"
    "                  LOG_GET_AS_EVENT:     0x00080000\n"
    "                  LOG_UPDATE:           0x00100000\n"
    "                  LOG_POLL_EVENT:       0x00200000\n"
    "                  LOG_POLL:             0x00400000\n"
    "                  LOG_ALL:              0xffffffff)\n"
    "    filename: Log file name.\n"
    "    style: Log style (LOG_STYLE_TELNET: 0, LOG_STYLE_MATLAB: 1,\n"
    "           LOG_STYLE_PYTHON: 2 (default)).";

const char* const kPollDoc =
    "Poll all Events available before and within an given time period.\n\n"
    "Args:\n"
    "    recording_time_s: Recording time in [s]. The function will block\n"
    "          during that time.\n"
    "    timeout_ms: Poll timeout in [ms]. Recommended value is 500ms.\n"
    "    flags: Poll flags.\n"
    "          DEFAULT = 0x0000: Default.\n"
    "          FILL    = 0x0001: Fill holes.\n"
    "          THROW   = 0x0004: Throw EOFError exception if sample\n"
    "                            loss is detected (only possible in\n"
    "                            combination with DETECT).\n"
    "          DETECT  = 0x0008: Detect data loss holes.\n"
    "    flat: Specify which type of data structure to return.\n"
    "          Return data either as a flat dict (True) or as a nested\n"
    "          dict tree (False). Default = False.\n\n"
    "Returns:\n"
    "    A dict with the polled events. (Empty if no event\n"
    "    occurred within the given timeout)";

const char* const kGetDoc =
    "Return a dict with all nodes from the specified sub-tree.\n"
    "Note: Flags are ignored for a path that specifies one or more leaf nodes.\n"
    "Specifying flags is mandatory if the default flags (settingsonly) would\n"
    "return an empty set. High-speed streaming nodes (e.g. /devN/demods/0/sample)\n"
    "are never returned.\n\n"
    "Args:\n"
    "    paths: Path string of the node. Multiple paths can be specified\n"
    "           as a comma-separated list. Wild cards are supported to\n"
    "           select multiple matching nodes.\n"
    "    flat: Specify which type of data structure to return.\n"
    "           Return data either as a flat dict (True) or as a nested\n"
    "           dict tree (False, default).\n"
    "    flags: Flags specifying how the selected nodes are listed.\n"
    "    settingsonly: Return only nodes marked as setting (default: True).\n"
    "    subscribedonly: Return only subscribed nodes (default: False).\n"
    "    basechannelonly: Return only one instance of a node in case of\n"
    "           multiple channels (default: False).\n"
    "    excludevectors: Exclude vector nodes (default: False).\n\n"
    "Returns:\n    A dict with all nodes from the specified sub-tree.";

std::string setDoc(const char* kind) {
  return std::string("Set the value as ") + kind +
         " for a specified node.\n\nThe command blocks until the data server has acknowledgement\nthe set "
         "request.\n\nArgs:\n    path: Path string of the node.\n    value: Value of the node.";
}

std::string syncSetDoc(const char* kind) {
  return std::string("Synchronously set the value as ") + kind +
         " for a specified node.\n\nSynchronously means that the command is blocking until\nthe device has "
         "acknowledged the set request.\n\nWarning:\n    This command takes significantly longer than a non sync\n"
         "    command. It should only be used if the acknowledged value is needed.\n\nArgs:\n    path: Path "
         "string of the node.\n    value: Value of the node.\n\nReturns:\n    Acknowledged value by the device.";
}

std::string asyncSetDoc(const char* kind) {
  return std::string("Asynchronously set the value as ") + kind +
         " for a specified node.\n\nAsynchronously means that the command is nonblocking and\ndoes not wait for "
         "the data server acknowledgement.\n\nWarning:\n    This command does have no error reporting at all.\n\n"
         "Args:\n    path: Path string of the node.\n    value: Value of the node.";
}

std::string getDoc(const char* kind) {
  return std::string("Get a ") + kind + " value from the specified node.\n\nArgs:\n    path: Path string of the node.";
}

const char* const kSubscribePathArg =
    "\n\nArgs:\n    path: Path string of the node. Use wild card to\n          select all. Alternatively also a list of path\n"
    "          strings can be specified.";

}  // namespace

void registerDaqServer(py::module_& m) {
  PyDaqServerClass cls(m, "qxDAQServer", "Class to connect with a Qorvex data server.");
  const auto severity = py::arg("severity");
  cls.def(py::init<const std::string&, std::uint16_t>(), py::arg("host"), py::arg("port"),
          "Connect to a data server.\n\nArgs:\n    host: Host string e.g. '127.0.0.1' for localhost.\n    port: Port "
          "number e.g. 8004 for the qxDataServer.");
  cls.def(py::init<const std::string&, std::uint16_t, std::uint32_t>(), py::arg("host"), py::arg("port"),
          py::arg("api_level"),
          "Connect to a data server.\n\nArgs:\n    host: Host string e.g. '127.0.0.1' for localhost.\n    port: Port "
          "number e.g. 8004 for the qxDataServer.\n    api_level: API level number.");
  cls.def("setDebugLevel", [](PyDaqServer& s, std::uint32_t v) { s.setDebugLevel(static_cast<int>(v)); }, severity,
          (std::string("Enables debug log and sets the debug level.\n\nResets the debug levels for individual sinks.\n\n"
                       "Args:\n    severity: ") + kSeverityScale).c_str());
  cls.def("setDebugLevelConsole", [](PyDaqServer& s, std::uint32_t v) { s.setDebugLevelConsole(static_cast<int>(v)); },
          severity,
          (std::string("Enables debug log and sets the debug level for the console output.\n\nArgs:\n    severity: ") +
           kSeverityScale).c_str());
  cls.def("setDebugLevelFile", [](PyDaqServer& s, std::uint32_t v) { s.setDebugLevelFile(static_cast<int>(v)); },
          severity,
          (std::string("Enables debug log and sets the debug level for the file output.\n\nArgs:\n    severity: ") +
           kSeverityScale).c_str());
  cls.def("setDebugLogpath", [](PyDaqServer&, const std::string& path) { logging::setLogDirectory(path); },
          py::arg("path"),
          "Sets the path where logfiles are stored.\n\nNote, it will restart logging if it was already enabled\nvia "
          "setDebugLevel().\n\nArgs:\n    path: Path to directory where logfiles are stored.");
  cls.def("getDebugLogpath", [](PyDaqServer&) { return textToPython(logging::getLogDirectory()); },
          "Path where logfiles are stored.\n\nNote, it will return an empty string if the path has not\nbeen set or "
          "logging has not been enabled via `setDebugLevel()`.\n\nReturns:\n    Path to directory where logfiles are "
          "stored.");
  cls.def("writeDebugLog",
          [](PyDaqServer&, std::uint32_t level, const std::string& message) {
            logging::detail::write(static_cast<int>(level), message);
          },
          severity, py::arg("message"),
          "Outputs message to the debug log (if enabled).\n\nArgs:\n    severity: Debug level.\n    message: Message to "
          "output to the log.");
  cls.def("logOn",
          [](PyDaqServer& s, std::uint32_t flags, const std::string& file, std::uint32_t style) {
            withoutInterpreterLock([&] { s.logOn(static_cast<std::int32_t>(flags), file, static_cast<std::int32_t>(style)); });
          },
          py::arg("flags"), py::arg("filename"), py::arg("style") = 2, kLogOnDoc);
  cls.def("logOff", [](PyDaqServer& s) { withoutInterpreterLock([&] { s.logOff(); }); }, "Disables logging of commands sent to a server.");
  cls.def("version", [](PyDaqServer&) { return ApiSession::version(); },
          "Returns the version string of the Qorvex Python interface.");
  cls.def("revision", [](PyDaqServer&) { return ApiSession::revision(); },
          "Returns the revision number of the Qorvex Python interface.");
  cls.def("listNodes", &PyDaqServer::listNodesPy, py::arg("path"), kListNodesDoc.c_str());
  cls.def("listNodesJSON", &PyDaqServer::listNodesJsonPy, py::arg("path"), kListNodesJsonDoc.c_str());
  cls.def("help", &PyDaqServer::helpPy, py::arg("path"),
          "Prints a well-formatted description of a node.\n\nTolm devices do not support this functionality.\n\nArgs:\n"
          "    path: Path for which the nodes should be described. The path may\n          contain wildcards so that "
          "the returned nodes do not\n          necessarily have to have the same parents.");
  cls.def("getDouble",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getDouble()");
            return withoutInterpreterLock([&] { return s.getDouble(p); });
          },
          py::arg("path"), (getDoc("double") + "\n\nReturns:\n    Floating point double value.").c_str());
  cls.def("getComplex",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getComplex()");
            return withoutInterpreterLock([&] { return s.getComplex(p); });
          },
          py::arg("path"), (getDoc("complex double") + "\n\nReturns:\n    Complex double value.").c_str());
  cls.def("getInt",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getInt()");
            return withoutInterpreterLock([&] { return s.getInt(p); });
          },
          py::arg("path"), (getDoc("integer") + "\n\nReturns:\n    Integer value.").c_str());
  cls.def("getByte",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getByte()");
            const std::vector<std::uint8_t> bytes = withoutInterpreterLock([&] { return s.getByte(p); });
            return textToPython(std::string(bytes.begin(), bytes.end()));
          },
          py::arg("path"), (getDoc("byte array (string)") + "\n\nReturns:\n    Byte array value.").c_str());
  const auto getString = [](PyDaqServer& s, const std::string& p) {
    ActiveSpanScope span(kTracerName, "qxDAQServer.getString()");
    return textToPython(withoutInterpreterLock([&] { return s.getString(p); }));
  };
  cls.def("getString", getString, py::arg("path"), (getDoc("string") + "\n\nReturns:\n    String value.").c_str());
  cls.def("getStringUnicode", getString, py::arg("path"),
          "Get a unicode encoded string value from the specified node.\n\nDeprecated, please use `getString` "
          "instead.\n\nArgs:\n    path: Path string of the node.\n\nReturns:\n    Unicode encoded string value.");
  cls.def("subscribe", &PyDaqServer::subscribePy, py::arg("path"),
          (std::string("Subscribe to one or several nodes.\n\nFetch data with the poll command.\nIn order to avoid "
                       "fetching old data that is still in the\nbuffer, execute a sync command before subscribing to "
                       "data streams.") + kSubscribePathArg).c_str());
  cls.def("unsubscribe", &PyDaqServer::unsubscribePy, py::arg("path"),
          (std::string("Unsubscribe data streams.\n\nUse this command after recording to avoid buffer overflows\nthat "
                       "may increase the latency of other command.") + kSubscribePathArg).c_str());
  cls.def("getAsEvent",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getAsEvent()");
            withoutInterpreterLock([&] { s.getAsEvent(p); });
          },
          py::arg("path"),
          "Trigger an event on the specified node.\n\nThe node data is returned by a subsequent poll command.\n\nArgs:\n"
          "    path:  Path string of the node. Note: Wildcards and paths\n           referring to streaming nodes are "
          "not permitted.");
  cls.def("asyncGetAsEvent", [](PyDaqServer& s, const std::string& p) { withoutInterpreterLock([&] { s.asyncGetAsEvent(p); }); }, py::arg("path"),
          "Trigger an event on the specified node.\n\nThe node data is returned by a subsequent poll command.\n\nThe "
          "difference to the non async equivalent is that this\nfunction returns immediately, even before the data "
          "server\nhas received the request. This gives the lowest latency at\nthe cost of not providing feedback if "
          "the request fails\n\n.. versionadded:: 23.02\n\nArgs:\n    path:  Path string of the node. Note: Wildcards "
          "and paths\n           referring to streaming nodes are not permitted.");
  cls.def("syncSetDouble",
          [](PyDaqServer& s, const std::string& p, double v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.syncSetDouble()");
            return withoutInterpreterLock([&] { return s.syncSetDouble(p, v); });
          },
          py::arg("path"), py::arg("value"), syncSetDoc("double").c_str());
  cls.def("syncSetInt",
          [](PyDaqServer& s, const std::string& p, std::int64_t v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.syncSetInt()");
            return withoutInterpreterLock([&] { return s.syncSetInt(p, v); });
          },
          py::arg("path"), py::arg("value"), syncSetDoc("integer").c_str());
  cls.def("syncSetString",
          [](PyDaqServer& s, const std::string& p, const py::object& v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.syncSetString()");
            const std::string text = textNodeValue(v);
            withoutInterpreterLock([&] { s.syncSetString(p, text); });
          },
          py::arg("path"), py::arg("value"), syncSetDoc("string").c_str());
  cls.def("asyncSetDouble", [](PyDaqServer& s, const std::string& p, double v) { withoutInterpreterLock([&] { s.asyncSetDouble(p, v); }); },
          py::arg("path"), py::arg("value"), asyncSetDoc("double").c_str());
  cls.def("asyncSetInt", [](PyDaqServer& s, const std::string& p, std::int64_t v) { withoutInterpreterLock([&] { s.asyncSetInt(p, v); }); },
          py::arg("path"), py::arg("value"), asyncSetDoc("integer").c_str());
  cls.def("asyncSetString",
          [](PyDaqServer& s, const std::string& p, const py::object& v) {
            const std::string text = textNodeValue(v);
            withoutInterpreterLock([&] { s.asyncSetString(p, text); });
          },
          py::arg("path"), py::arg("value"), asyncSetDoc("string").c_str());
  cls.def("setDouble",
          [](PyDaqServer& s, const std::string& p, double v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.setDouble()");
            withoutInterpreterLock([&] { s.setDouble(p, v); });
          },
          py::arg("path"), py::arg("value"), setDoc("double").c_str());
  cls.def("setComplex",
          [](PyDaqServer& s, const std::string& p, std::complex<double> v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.setComplex()");
            withoutInterpreterLock([&] { s.setComplex(p, v); });
          },
          py::arg("path"), py::arg("value"), setDoc("complex double").c_str());
  cls.def("setInt",
          [](PyDaqServer& s, const std::string& p, std::int64_t v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.setInt()");
            withoutInterpreterLock([&] { s.setInt(p, v); });
          },
          py::arg("path"), py::arg("value"), setDoc("integer").c_str());
  cls.def("setByte",
          [](PyDaqServer& s, const std::string& p, const py::object& v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.setByte()");
            const std::string bytes = textNodeValue(v);
            withoutInterpreterLock([&] { s.setByte(p, std::vector<std::uint8_t>(bytes.begin(), bytes.end())); });
          },
          py::arg("path"), py::arg("value"), setDoc("byte array (string)").c_str());
  cls.def("setString",
          [](PyDaqServer& s, const std::string& p, const py::object& v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.setString()");
            const std::string text = textNodeValue(v);
            withoutInterpreterLock([&] { s.setString(p, text); });
          },
          py::arg("path"), py::arg("value"), setDoc("string").c_str());
  cls.def("setVector",
          [](PyDaqServer& s, const std::string& p, const py::object& v) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.setVector()");
            s.setVectorPy(p, v);
          },
          py::arg("path"), py::arg("value"),
          "Set the value for a specified vector node.\n\nThe command is different from the other set commands and "
          "is\noptimized for vector transfer. It blocks until the device\nitself has acknowledged the complete vector "
          "data set.\n\nArgs:\n    path: Path string of the node.\n    value: Vector ((u)int8, (u)int16, (u)int32, "
          "(u)int64, float, double)\n           or string to write.");
  cls.def("setDeprecated", &PyDaqServer::setDeprecated, py::arg("items"),
          "DEPRECATED: superseded by set(...).\n\nSet multiple nodes.\n\nArgs:\n    items: A list of path/value pairs.");
  cls.def("set", &PyDaqServer::setItems, py::arg("items"),
          "Set multiple nodes.\nA transaction is used to optimize the data transfer.\n\nArgs:\n    items: A list of "
          "path/value pairs.");
  cls.def("set", &PyDaqServer::setByObject, py::arg("path"), py::arg("value"),
          "Set the specified parameter node value.\n\nArgs:\n    path: Path string of the node.\n    value: Value of "
          "the node.");
  cls.def("get", &PyDaqServer::get, py::arg("paths"), kGetDoc);
  cls.def("getList", &PyDaqServer::getList, py::arg("path"), py::arg("flags") = 8,
          "DEPRECATED: superseded by get(...).\n\nReturn a list with all nodes from the specified sub-tree.\n\nArgs:\n"
          "    path: Path string of the node. Use wild card to select all.\n    flags: Specify which type of nodes to "
          "include in the result. Allowed:\n      QX_LIST_NODES_SETTINGSONLY = 0x08 (default)\n      "
          "QX_LIST_NODES_ALL = 0x00 (all nodes)\n\nReturns:\n    A list with all nodes from the specified sub-tree.");
  cls.def("flush",
          [](PyDaqServer& s) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.flush()");
            s.syncPy();
          },
          "Deprecated, see the 'sync' command.\n\nThe flush command is identical to the sync command.");
  cls.def("echoDevice", [](PyDaqServer& s, const std::string& dev) { withoutInterpreterLock([&] { s.echoDevice(dev); }); }, py::arg("dev"),
          "Deprecated, see the 'sync' command.\n\nSends an echo command to a device and blocks until\nanswer is "
          "received. This is useful to flush all\nbuffers between API and device to enforce that\nfurther code is only "
          "executed after the device executed\na previous command.\n\nArgs:\n    dev: Device string e.g. 'dev100'.");
  cls.def("sync",
          [](PyDaqServer& s) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.sync()");
            s.syncPy();
          },
          "Synchronize all data paths.\nEnsures that get and poll commands return data which\nwas recorded after the "
          "setting changes in front of\nthe sync command. This sync command replaces the\nfunctionality of all "
          "syncSet, flush, and echoDevice commands.\n\nWarning:\n    This blocks until all devices connected to the "
          "data\n    server report a ready state! This can take up to a minute.");
  cls.def("getSample",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getSample()");
            return sampleToPython(withoutInterpreterLock([&] { return s.getSample(p); }));
          },
          py::arg("path"),
          "Returns a single demodulator sample (including DIO and AuxIn).\n\nFor more efficient data recording use "
          "subscribe and poll methods!\n\nArgs:\n    path: Path string of the node.\n\nReturns:\n    Single demodulator "
          "sample.");
  cls.def("getDIO",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getDIO()");
            return sampleToPython(withoutInterpreterLock([&] { return s.getDio(p); }));
          },
          py::arg("path"), "Returns a single DIO sample.\n\nArgs:\n    path: Path string of the node.\n\nReturns:\n"
                           "    Single DIO sample.");
  cls.def("getAuxInSample",
          [](PyDaqServer& s, const std::string& p) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.getAuxInSample()");
            return sampleToPython(withoutInterpreterLock([&] { return s.getAuxInSample(p); }));
          },
          py::arg("path"),
          "Returns a single auxin sample.\n\nThe auxin data is averaged in contrast to the auxin data\nembedded in the "
          "demodulator sample.\n\nArgs:\n    path: Path string of the node.\n\nReturns:\n    Single auxin sample.");
  cls.def("pollEvent", &PyDaqServer::pollEventPy, py::arg("timeout_ms"),
          "Poll a single Event.\n\nArgs:\n    timeout_ms: Poll timeout in [ms]. Recommended value is 500ms.\n\nReturns:\n"
          "    A dict with the polled event. (Empty if no event\n    occurred within the given timeout)");
  cls.def("poll", &PyDaqServer::pollPy, py::arg("recording_time_s"), py::arg("timeout_ms"), py::arg("flags") = 0,
          py::arg("flat") = false, kPollDoc);
  cls.def("connect", &PyDaqServer::connectPy,
          "Initiate the connection to the data server.\n\nOn a session that is connected it does nothing: the "
          "connection and its subscriptions stay. A new connection (after a lost one, or after disconnect)"
          " holds no subscriptions: subscribe again.");
  cls.def("getConnectionAPILevel", [](PyDaqServer& s) { return withoutInterpreterLock([&] { return s.getConnectionApiLevel(); }); },
          "Returns qxAPI level used for the active connection.\n\nDEPRECATED, use api_level.");
  cls.def("disconnect", [](PyDaqServer& s) { withoutInterpreterLock([&] { s.disconnect(); }); }, "Disconnects from the data server.");
  cls.def("update", [](PyDaqServer& s) { withoutInterpreterLock([&] { s.updateDevices(); }); },
          "Check if additional devices are attached.\n\nThis function is only relevant for connections to a Tolm data "
          "server.\nData servers on Windows detect attached devices by themselves.");
  cls.def("connectDevice",
          [](PyDaqServer& s, const std::string& dev, const std::string& interface, const std::string& params) {
            ActiveSpanScope span(kTracerName, "qxDAQServer.connectDevice()");
            withoutInterpreterLock([&] { s.connectDevice(dev, interface, params); });
          },
          py::arg("dev"), py::arg("interface"), py::arg("params") = "",
          "Connect with the data server to a specified device.\n\nArgs:\n    dev: Device string e.g. 'dev100'.\n"
          "    interface: Interface string e.g. 'USB', '1GbE'.\n    params: Optional interface parameters string.");
  cls.def("disconnectDevice",
          [](PyDaqServer& s, const std::string& dev) { withoutInterpreterLock([&] { s.disconnectDevice(dev); }); },
          py::arg("dev"),
          "Disconnect a device from the data server.\n\nThis function will return immediately. The disconnection of\n"
          "the device may not yet be finished.\n\nArgs:\n    dev: Device string e.g. 'dev100'.");
  cls.def("programRT",
          [](PyDaqServer& s, const std::string& dev, const std::string& file) {
            withoutInterpreterLock([&] { s.programRt(dev, file); });
          },
          py::arg("dev"), py::arg("filename"),
          "Program RT.\nOnly relevant for a Tolm device.\n\nArgs:\n    dev: Device string e.g. 'dev100'.\n    filename: "
          "File name of the RT program.");
  cls.def_property_readonly("host", [](PyDaqServer& s) { return withoutInterpreterLock([&] { return s.getHost(); }); },
                            "The host used for the active connection.\n\n.. versionadded:: 22.08");
  cls.def_property_readonly("port", [](PyDaqServer& s) { return s.clientSession().getPort(); },
                            "The port used for the active connection.\n\n.. versionadded:: 22.08");
  cls.def_property_readonly("api_level",
                            [](PyDaqServer& s) { return withoutInterpreterLock([&] { return s.getConnectionApiLevel(); }); },
                            "The qxAPI level used for the active connection.\n\n.. versionadded:: 22.08");
  cls.def_property("_debug", &PyDaqServer::debug, &PyDaqServer::setDebug,
                   "Nodes return additional debug information if enabled.");
}

}  // namespace qorvex::python
