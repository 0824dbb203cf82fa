// The Python surface of the module classes: `ModuleBase`, the twelve module
// classes with the methods each registers itself, and the factory methods
// of `qxDAQServer` that create them.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

#include "logging/logger.hpp"
#include "qxInterface/qxPython/py_module.hpp"
#include "qxInterface/qxPython/registration.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::python {

namespace {

const std::string kReadArgs =
    "\n\nArgs:\n    flat: Specify which type of data structure to return.\n          Return data either as a flat dict "
    "(True) or as a nested\n          dict tree (False). Default = False.";
const std::string kSubscribeArgs =
    "\n\nArgs:\n    path: Path string of the node. Use wild card to\n          select all. Alternatively also a list of "
    "path\n          strings can be specified.";

struct BaseDocs {
  std::string execute = "Start the module execution.\n\nSubscribing or unsubscribing is not possible until the execution is\nfinished.";
  std::string trigger = "Execute a manual trigger, if applicable.";
  std::string finished = "Check if the execution has finished.\n\nReturns:\n    Flag if the execution is finished.";
  std::string finish = "Stop the execution.\n\nThe execution may be restarted by calling 'execute' again.";
  std::string progress = "Reports the progress of the execution.\n\nReturns:\n    Progress with a number between 0 and 1.";
  std::string clear = "End the module thread.";
  std::string read =
      "Read the module output data.\n\nIf the module execution is still ongoing only a subset of data is\nreturned. If "
      "huge data sets are produced call this method to keep\nmemory usage reasonable." + kReadArgs +
      "\n\nReturns:\n    The module output data.";
  std::string subscribe =
      "Subscribe to one or several nodes.\n\nAfter subscription the module execution can be started with the\n"
      "'execute' command. During the module execution paths can not be\nsubscribed or unsubscribed." + kSubscribeArgs;
  std::string unsubscribe =
      "Unsubscribe from one or several nodes.\n\nDuring the module execution paths can not be subscribed\nor "
      "unsubscribed." + kSubscribeArgs;
  std::string save = "Save measured data to file.\n\nArgs:\n    filename: File name string (without extension).";
};

const char* const kGetDoc =
    "Return a dict with all nodes from the specified sub-tree.\n\nArgs:\n    path: Path string of the node. Use wild card "
    "to select all.\n    flat: Specify which type of data structure to return.\n          Return data either as a flat "
    "dict (True) or as a nested\n          dict tree (False). Default = False.\n\nReturns:\n    A dict with all nodes "
    "from the specified sub-tree.";
const char* const kGetIntDoc =
    "Get a integer value from the specified node.\n\nArgs:\n    path: Path string of the node.\n\nReturns:\n    Integer value.";
const char* const kGetDoubleDoc =
    "Get a double value from the specified node.\n\nArgs:\n    path: Path string of the node.\n\nReturns:\n    Floating "
    "point double value.";
const char* const kGetStringDoc =
    "Get a string value from the specified node.\n\nArgs:\n    path: Path string of the node.\n\nReturns:\n    String value.";
const char* const kGetStringUnicodeDoc =
    "Get a unicode encoded string value from the specified node.\n\nDeprecated, please use `getString` instead.\nArgs:\n"
    "    path: Path string of the node.\n\nReturns:\n    Unicode encoded string value.";
const char* const kSetDoc =
    "Set the specified module parameter value.\n\nUse 'help' to learn more about available parameters.\n\nArgs:\n    "
    "path:  Path string of the node.\n    value: Value of the node.";
const char* const kSetItemsDoc = "Set multiple module parameter values.\n\nArgs:\n    items: A list of path/value pairs.";
const char* const kHelpDoc =
    "Prints a well-formatted description of a module parameter.\n\nArgs:\n    path: Path for which the nodes should be "
    "listed. The path may\n          contain wildcards so that the returned nodes do not\n          necessarily have to "
    "have the same parents.";
const char* const kListNodesDoc =
    "This function returns a list of node names found at the specified path.\n\nArgs:\n    path:  Path for which the "
    "nodes should be listed. The path may\n           contain wildcards so that the returned nodes do not\n           "
    "necessarily have to have the same parents.\n    flags: Flags specifying how the selected nodes are listed\n       "
    "    (see `qorvex.core.qxListEnum`). Flags can also specified by\n           the keyword arguments below.\n    "
    "recursive: Returns the nodes recursively (default: False)\n    absolute: Returns absolute paths (default: True)\n"
    "    leavesonly: Returns only nodes that are leaves, which means they\n           are at the outermost level of the "
    "tree (default: False).\n    settingsonly: Returns only nodes which are marked as setting\n           (default: "
    "False).\n    streamingonly: Returns only streaming nodes (default: False).\n    subscribedonly: Returns only "
    "subscribed nodes (default: False).\n    basechannelonly: Return only one instance of a node in case of\n          "
    " multiple channels (default: False).\n    getonly: Return only nodes that can be used in a get request\n    "
    "excludestreaming: Exclude streaming nodes (default: False).\n    excludevectors: Exclude vector nodes (default: "
    "False).\n\nReturns:\n    List of node names.";
const char* const kListNodesJsonDoc =
    "Returns a json dict of all nodes found at the specified path.\n\nArgs:\n    path:  Path for which the nodes should "
    "be listed. The path may\n           contain wildcards so that the returned nodes do not\n           necessarily have "
    "to have the same parents.\n    flags: Flags specifying how the selected nodes are listed\n           (see "
    "`qorvex.core.qxListEnum`). Flags can also specified by\n           the keyword arguments below. They are the same "
    "as for\n           listNodes(), except that recursive, absolute, and leavesonly\n           are enforced.\n    "
    "settingsonly: Returns only nodes which are marked as setting\n           (default: False).\n    streamingonly: "
    "Returns only streaming nodes (default: False).\n    subscribedonly: Returns only subscribed nodes (default: "
    "False).\n    basechannelonly: Return only one instance of a node in case of\n           multiple channels "
    "(default: False).\n    excludestreaming: Exclude streaming nodes (default: False).\n    excludevectors: Exclude "
    "vector nodes (default: False).\n\nReturns:\n    JSON dictionary nodepath:information";

// Which methods a class registers itself, and the texts that differ from ModuleBase's.
struct ClassSpec {
  bool all = true;           // the 20 registrations
  bool withRead = true;      // false: all but read
  bool parametersOnly = false;  // the 12 parameter methods
  const char* saveArg = "filename";
  BaseDocs docs;
};

// A module records each path on its own, so its subscribe takes one path,
// unlike the server's, which takes a list too: a list is answered with how to
// do it instead of the binding's list of accepted signatures.
std::string onePath(const py::handle& path, const char* method) {
  if (!py::isinstance<py::str>(path)) {
    const std::string given = py::str(py::type::handle_of(path).attr("__name__"));
    const bool vowel = !given.empty() && std::string_view("aeiou").find(given.front()) != std::string_view::npos;
    QX_THROW(ClientException(PlainMessage{std::string(method) + " takes one path (a string), not " +
                                          (vowel ? "an " : "a ") + given + "; call " + method + " once per path."},
                             0x801F));
  }
  return path.cast<std::string>();
}

template <typename T, typename Cls>
void registerMethods(Cls& cls, const ClassSpec& spec) {
  const BaseDocs& d = spec.docs;
  const bool lifecycle = !spec.parametersOnly;
  if (lifecycle) {
    cls.def("execute", [](T& m) { m.execute(); }, d.execute.c_str());
    cls.def("trigger", [](T& m) { m.trigger(); }, d.trigger.c_str());
    cls.def("finished", [](T& m) { return m.finished(); }, d.finished.c_str());
    cls.def("finish", [](T& m) { m.finish(); }, d.finish.c_str());
    cls.def("progress", [](T& m) { return m.progress(); }, d.progress.c_str());
    cls.def("clear", [](T& m) { m.clear(); }, d.clear.c_str());
    if (spec.withRead) cls.def("read", [](T& m, bool flat) { return m.read(flat); }, py::arg("flat") = false, d.read.c_str());
  }
  cls.def("get", [](T& m, const std::string& p, bool flat) { return m.get(p, flat); }, py::arg("path"),
          py::arg("flat") = false, kGetDoc);
  cls.def("getInt", [](T& m, const std::string& p) { return m.getInt(p); }, py::arg("path"), kGetIntDoc);
  cls.def("getDouble", [](T& m, const std::string& p) { return m.getDouble(p); }, py::arg("path"), kGetDoubleDoc);
  cls.def("getString", [](T& m, const std::string& p) { return m.getString(p); }, py::arg("path"), kGetStringDoc);
  cls.def("getStringUnicode", [](T& m, const std::string& p) { return m.getString(p); }, py::arg("path"),
          kGetStringUnicodeDoc);
  cls.def("set", [](T& m, const std::string& p, const py::object& v) { m.set(p, v); }, py::arg("path"),
          py::arg("value"), kSetDoc);
  cls.def("set", [](T& m, const py::object& items) { m.setItems(items); }, py::arg("items"), kSetItemsDoc);
  cls.def("subscribe", [](T& m, const py::object& p) { m.subscribe(onePath(p, "subscribe")); }, py::arg("path"),
          d.subscribe.c_str());
  cls.def("unsubscribe", [](T& m, const py::object& p) { m.unsubscribe(onePath(p, "unsubscribe")); },
          py::arg("path"), d.unsubscribe.c_str());
  if (lifecycle) {
    cls.def("save", [](T& m, const std::string& f) { m.save(f); }, py::arg(spec.saveArg), d.save.c_str());
  }
  cls.def("help", [](T& m, const std::string& p) { m.help(p); }, py::arg("path") = "*", kHelpDoc);
  cls.def("listNodes", [](T& m, const std::string& p, const py::args& a, const py::kwargs& k) { return m.listNodes(p, a, k); },
          py::arg("path"), kListNodesDoc);
  cls.def("listNodesJSON",
          [](T& m, const std::string& p, const py::args& a, const py::kwargs& k) { return m.listNodesJson(p, a, k); },
          py::arg("path"), kListNodesJsonDoc);
}

template <int N>
void registerModuleClass(py::module_& m, const char* name, std::optional<ClassSpec> spec) {
  py::class_<PyModule<N>, PyModuleBase> cls(m, name);
  if (spec) registerMethods<PyModule<N>>(cls, *spec);
}

ClassSpec specWith(void (*edit)(ClassSpec&)) {
  ClassSpec s;
  edit(s);
  return s;
}

const char* const kProgressMeasurement = "Reports the progress of the measurement.\n\nReturns:\n Progress with a number between 0 and 1.";
const char* const kProgressCommand = "Reports the progress of the command.\n\nReturns:\n Progress with a number between 0 and 1.";
const char* const kFinishedCommand = "Check if the command execution has finished.\n\nReturns:\n    Flag if the command execution has finished.";
const char* const kTriggerManual = "Execute a manual trigger.";
const char* const kTriggerNotApplicable = "Not applicable to this module.";
const char* const kSubscribeModuleProcess =
    "Subscribe to one or several nodes.\n\nAfter subscription the module process can be started\nwith the 'execute' "
    "command. During the execution process\npaths can not be subscribed or unsubscribed.";

// A factory method of qxDAQServer for module type N.
template <int N>
PyModule<N> createModule(py::object self) {
  PyDaqServer& server = self.cast<PyDaqServer&>();
  const std::uint64_t handle = withoutInterpreterLock([&] { return server.createModule(N); });
  return PyModule<N>(self, server, handle);
}

template <int N>
void addModuleFactory(PyDaqServerClass& server, py::module_& m, const char* method, const char* className) {
  const std::string doc = std::string("Create a ") + py::str(m.attr(className).attr("__name__")).cast<std::string>() +
                          " object.\n\nThis will start a thread for running an asynchronous module.\n\nReturns:\n"
                          "    Created module instance.";
  server.def(method, &createModule<N>, doc.c_str());
}

void warnModuleCreationArguments() {
  const char* text = "Warning: Use of arguments during module creation is deprecated, timeout value ignored.";
  if (PyErr_WarnEx(PyExc_DeprecationWarning, text, 1) != 0) PyErr_Clear();
  QX_LOG(warning) << "Use of arguments during module creation is deprecated, timeout value ignored.";
}

template <int N>
void addDeprecatedFactory(PyDaqServerClass& server, const char* method, const char* className) {
  const std::string doc = std::string("DEPRECATED, use ") + method + "() without arguments.\n\nCreate a " + className +
                          " class. This will start a thread for asynchronous\nmodule execution.\n\nArgs:\n    "
                          "timeout_ms: Timeout in [ms]. Recommended value is 500ms.\n                DEPRECATED, "
                          "ignored.\n\nReturns:\n    Created module instance.";
  server.def(method,
             [](py::object self, std::int64_t) {
               warnModuleCreationArguments();
               if (!logging::isEnabled()) {
                 std::fputs("Warning: Use of arguments during module creation is deprecated, timeout value ignored.\n",
                            stderr);
                 std::fflush(stderr);
               }
               return createModule<N>(self);
             },
             py::arg("timeout_ms"), doc.c_str());
}

}  // namespace

void registerModuleClasses(py::module_& m) {
  py::class_<PyModuleBase> base(m, "ModuleBase");
  registerMethods<PyModuleBase>(base, ClassSpec{});

  registerModuleClass<2>(m, "RecorderModule", specWith([](ClassSpec& s) {
    s.docs.execute = "Start the recorder.\n\nAfter that command any trigger will start the measurement.\nSubscription or unsubscription is not possible until the recording \nis finished.";
    s.docs.trigger = kTriggerManual;
    s.docs.finished = "Check if the recording has finished.\n\nReturns:\n    Flag if the recording is finished.";
    s.docs.finish = "Stop recording.\n\nThe recording may be restarted by calling 'execute' again.";
    s.docs.progress = "Reports the progress of the execution.\n\nReturns:\n Progress with a number between 0 and 1.";
    s.docs.clear = "End the recording thread.";
    s.docs.read = "Read recorded data.\n\nIf the recording is still ongoing only a subset of data is\nreturned. If many triggers or huge data sets are recorded call\nthis method to keep memory usage reasonable." + kReadArgs;
    s.docs.subscribe = "Subscribe to one or several nodes.\n\nAfter subscription the recording process can be started\nwith the 'execute' command. During the recording process\npaths can not be subscribed or unsubscribed." + kSubscribeArgs;
    s.docs.unsubscribe = "Unsubscribe from one or several nodes.\n\nDuring the recoring process paths can not be subscribed\nor unsubscribed." + kSubscribeArgs;
  }));
  registerModuleClass<0>(m, "SweeperModule", specWith([](ClassSpec& s) {
    s.docs.execute = "Start the sweeper.\n\nSubscription or unsubscription is not\npossible until the sweep is finished.";
    s.docs.trigger = kTriggerManual;
    s.docs.finished = "Check if the sweep has finished.\n\nReturns:\n    Flag if the sweep has finished.";
    s.docs.finish = "Stop sweeping.\n\nThe sweeping may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressMeasurement;
    s.docs.clear = "End the sweeper thread.";
    s.docs.read = "Read sweep data.\n\nIf the sweeping is still ongoing only a subset of sweep data\nis returned. If huge data sets are recorded call this method\nto keep memory usage reasonable." + kReadArgs;
    s.docs.subscribe = "Subscribe to one or several nodes.\n\nAfter subscription the sweep process can be started\nwith the 'execute' command. During the sweep process\npaths can not be subscribed or unsubscribed." + kSubscribeArgs;
    s.docs.unsubscribe = "Unsubscribe from one or several nodes.\n\nDuring the sweep process paths can not be subscribed\nor unsubscribed." + kSubscribeArgs;
    s.docs.save = "Save sweeper data to file.\n\nArgs:\n    filename: File name string (without extension).";
  }));
  registerModuleClass<1>(m, "ZoomFFTModule", specWith([](ClassSpec& s) {
    s.docs.execute = "Start the zoom FFT.\n\nSubscription or unsubscription is not\npossible until the zoom FFT is finished.";
    s.docs.trigger = kTriggerManual;
    s.docs.finished = "Check if the zoom FFT has finished.\n\nReturns:\n    Flag if the zoom FFT is finished.";
    s.docs.finish = "Stop the zoom FFT.\n\nThe zoom FFT may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressMeasurement;
    s.docs.clear = "End the zoom FFT thread.";
    s.docs.read = "Read zoom FFT data.\n\nIf the zoom FFT is still ongoing only a subset of zoom FFT\ndata is returned." + kReadArgs;
    s.docs.subscribe = "Subscribe to one or several nodes.\n\nAfter subscription the zoom FFT process can be started\nwith the 'execute' command. During the zoom FFT process\npaths can not be subscribed or unsubscribed." + kSubscribeArgs;
    s.docs.save = "Save zoom FFT data to file.\n\nArgs:\n    filename: File name string (without extension).";
  }));
  registerModuleClass<5>(m, "DeviceSettingsModule", specWith([](ClassSpec& s) {
    s.saveArg = "path";
    s.docs.execute = "Execute the save/load command.";
    s.docs.trigger = kTriggerNotApplicable;
    s.docs.finished = kFinishedCommand;
    s.docs.finish = "Stop the load/save command.\n\nThe command may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressCommand;
    s.docs.clear = "End the deviceSettings thread.";
    s.docs.read = "Read device settings.\n\nOnly relevant for the save command." + kReadArgs;
    s.docs.subscribe = s.docs.unsubscribe = s.docs.save = "Not relevant for the deviceSettings module.";
  }));
  registerModuleClass<4>(m, "PidAdvisorModule", specWith([](ClassSpec& s) {
    s.docs.execute = "Starts the pidAdvisor if not yet running.";
    s.docs.trigger = kTriggerNotApplicable;
    s.docs.finished = kFinishedCommand;
    s.docs.finish = "Stop the pidAdvisor.\n\nThe pidAdvisor may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressCommand;
    s.docs.clear = "End the pidAdvisor thread.";
    s.docs.read = "Read pidAdvisor data.\n\nIf the simulation is still ongoing, only a subset\nof the data is returned." + kReadArgs;
    s.docs.subscribe = kSubscribeModuleProcess + kSubscribeArgs;
    s.docs.save = "Save PID advisor data to file.\n\nArgs:\n    filename: File name string (without extension).";
  }));
  registerModuleClass<6>(m, "PrecompensationAdvisorModule", specWith([](ClassSpec& s) {
    s.parametersOnly = true;
    s.docs.subscribe = kSubscribeModuleProcess + kSubscribeArgs;
  }));
  registerModuleClass<8>(m, "AwgModule", specWith([](ClassSpec& s) {
    s.withRead = false;
    s.saveArg = "path";
    s.docs.execute = "Starts the awgModule if not yet running.";
    s.docs.trigger = kTriggerNotApplicable;
    s.docs.finished = kFinishedCommand;
    s.docs.finish = "Stop the awgModule.\n\nThe awgModule may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressCommand;
    s.docs.clear = "End the awgModule thread.";
    s.docs.subscribe = s.docs.unsubscribe = s.docs.save = "Not relevant for the awgModule module.";
  }));
  registerModuleClass<9>(m, "ImpedanceModule", specWith([](ClassSpec& s) {
    s.withRead = false;
    s.docs.execute = "Starts the ImpedanceModule if not yet running.";
    s.docs.trigger = kTriggerNotApplicable;
    s.docs.finished = kFinishedCommand;
    s.docs.finish = "Stop the ImpedanceModule.\n\nThe ImpedanceModule may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressCommand;
    s.docs.clear = "End the ImpedanceModule thread.";
    s.docs.subscribe = s.docs.unsubscribe = s.docs.save = "Not relevant for the ImpedanceModule.";
  }));
  registerModuleClass<10>(m, "MultiDeviceSyncModule", specWith([](ClassSpec& s) {
    s.withRead = false;
    s.docs.execute = "Starts the MultiDeviceSyncModule if not yet running.";
    s.docs.trigger = kTriggerNotApplicable;
    s.docs.finished = kFinishedCommand;
    s.docs.finish = "Stop the MultiDeviceSync.\n\nThe MultiDeviceSync may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressCommand;
    s.docs.clear = "End the MultiDeviceSyncModule thread.";
    s.docs.subscribe = s.docs.unsubscribe = s.docs.save = "Not relevant for the multiDeviceSyncModule.";
  }));
  registerModuleClass<11>(m, "ScopeModule", specWith([](ClassSpec& s) {
    s.docs.execute = "Starts the ScopeModule if not yet running.";
    s.docs.trigger = kTriggerNotApplicable;
    s.docs.finished = "Scope module is always running, use progress instead!";
    s.docs.finish = "Stop the scope.\n\nThe scope may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressCommand;
    s.docs.clear = "End the ScopeModule thread.";
    s.docs.read = "Read scope data.\n\nIf the recording is still ongoing only a subset\nof data is returned." + kReadArgs;
    s.docs.subscribe = kSubscribeModuleProcess + kSubscribeArgs;
    s.docs.save = "Save scope data to file.\n\nArgs:\n    filename: File name string (without extension).";
  }));
  registerModuleClass<12>(m, "DataAcquisitionModule", specWith([](ClassSpec& s) {
    s.docs.execute = "Start the data acquisition.\n\nAfter that command any trigger will start the measurement.\nSubscription or unsubscription is not\npossible until the acquisition is finished.";
    s.docs.trigger = kTriggerManual;
    s.docs.finished = "Check if the acquisition has finished.\n\nReturns:\n    Flag if the acquisition has finished.";
    s.docs.finish = "Stop the acquisition.\n\nThe acquisition may be restarted by calling 'execute' again.";
    s.docs.progress = kProgressMeasurement;
    s.docs.clear = "End the acquisition thread.";
    s.docs.read = "Read acquired data.\n\nIf the acquisition is still ongoing only a subset\nof the data is returned. If many triggers or huge data sets\nare acquired call this method to keep memory usage reasonable." + kReadArgs;
    s.docs.subscribe = "Subscribe to one or several nodes.\n\nAfter subscription the acquisition process can be started\nwith the 'execute' command. During the acquisition process\npaths can not be subscribed or unsubscribed." + kSubscribeArgs;
  }));
  registerModuleClass<13>(m, "QuantumAnalyzerModule", std::nullopt);
}

void registerModuleFactories(py::module_& m) {
  auto server = py::reinterpret_borrow<PyDaqServerClass>(m.attr("qxDAQServer"));
  addModuleFactory<0>(server, m, "sweep", "SweeperModule");
  addModuleFactory<1>(server, m, "zoomFFT", "ZoomFFTModule");
  addModuleFactory<2>(server, m, "record", "RecorderModule");
  addModuleFactory<4>(server, m, "pidAdvisor", "PidAdvisorModule");
  addModuleFactory<6>(server, m, "precompensationAdvisor", "PrecompensationAdvisorModule");
  addModuleFactory<5>(server, m, "deviceSettings", "DeviceSettingsModule");
  addModuleFactory<8>(server, m, "awgModule", "AwgModule");
  addModuleFactory<9>(server, m, "impedanceModule", "ImpedanceModule");
  addModuleFactory<10>(server, m, "multiDeviceSyncModule", "MultiDeviceSyncModule");
  addModuleFactory<11>(server, m, "scopeModule", "ScopeModule");
  addModuleFactory<12>(server, m, "dataAcquisitionModule", "DataAcquisitionModule");
  addModuleFactory<13>(server, m, "quantumAnalyzerModule", "QuantumAnalyzerModule");
}

void registerDeprecatedFactories(py::module_& m) {
  auto server = py::reinterpret_borrow<PyDaqServerClass>(m.attr("qxDAQServer"));
  server.def("record",
             [](py::object self, double duration, std::uint32_t, std::uint32_t flags) {
               warnModuleCreationArguments();
               QX_LOG(warning) << "For duration and flags set 'buffersize' and 'flags' params on the created module.";
               if (!logging::isEnabled()) {
                 std::fputs("Warning: Use of arguments during module creation is deprecated, timeout value ignored.\n"
                            "         For duration and flags set 'buffersize' and 'flags' params on the created "
                            "module.\n",
                            stderr);
                 std::fflush(stderr);
               }
               PyDaqServer& server = self.cast<PyDaqServer&>();
               const std::uint64_t handle = withoutInterpreterLock(
                   [&] { return server.createRecorderModule(duration, static_cast<std::int32_t>(flags)); });
               return PyModule<2>(self, server, handle);
             },
             py::arg("duration_s"), py::arg("timeout_ms"), py::arg("flags") = 1,
             "DEPRECATED, use record() without arguments.\n\nCreate a RecorderModule class. This will start a thread "
             "for asynchronous\nrecording.\n\nArgs:\n    duration_s: Maximum recording time for single triggers in "
             "[s].\n                DEPRECATED, set 'buffersize' param instead.\n    timeout_ms: Timeout in [ms]. "
             "Recommended value is 500ms.\n                DEPRECATED, ignored.\n    flags: Record flags.\n           "
             "     DEPRECATED, set 'flags' param instead.\n          FILL  = 0x0001 : Fill holes.\n          ALIGN = "
             "0x0002 : Align data that contains a\n                           timestamp.\n          THROW = 0x0004 : "
             "Throws EOFError exception if sample\n                           loss is detected.\n          DETECT = "
             "0x0008: Just detect data loss holes.\n\nReturns:\n    Created module instance.");
  addDeprecatedFactory<0>(server, "sweep", "SweeperModule");
  addDeprecatedFactory<1>(server, "zoomFFT", "ZoomFFTModule");
  addDeprecatedFactory<5>(server, "deviceSettings", "DeviceSettingsModule");
  addDeprecatedFactory<4>(server, "pidAdvisor", "PidAdvisorModule");
}

}  // namespace qorvex::python
