// `compile_cadl`, `qxDiscovery` and `qxListEnum`.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "logging/logger.hpp"
#include "qxInterface/qxCore/compile/cadl_compiler.hpp"
#include "qxInterface/qxPython/interruptible_wait.hpp"
#include "qxInterface/qxPython/py_discovery.hpp"
#include "qxInterface/qxPython/py_values.hpp"
#include "qorvex/result_codes.h"
#include "qxInterface/qxPython/registration.hpp"
#include "qxInterface/qxPython/span_scope.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/utf8_text.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex::python {

namespace py = pybind11;

namespace {

// The node-listing flags, as the listing calls take them.
enum QXListNodes_enum : std::int32_t {
  QX_LIST_NODES_ALL = 0,
  QX_LIST_NODES_RECURSIVE = 1,
  QX_LIST_NODES_ABSOLUTE = 2,
  QX_LIST_NODES_LEAVESONLY = 4,
  QX_LIST_NODES_SETTINGSONLY = 8,
  QX_LIST_NODES_STREAMINGONLY = 16,
  QX_LIST_NODES_SUBSCRIBEDONLY = 32,
  QX_LIST_NODES_BASECHANNEL = 64,
  QX_LIST_NODES_GETONLY = 128,
  QX_LIST_NODES_EXCLUDESTREAMING = 0x100000,
  QX_LIST_NODES_EXCLUDEVECTORS = 0x1000000,
};

// A text or bytes object as it stands; any other iterable (a NumPy array of
// one or more dimensions included) as its text elements, each ended by "\n".
std::string optionsText(const py::object& options) {
  const bool array = py::hasattr(options, "ndim") && py::int_(options.attr("ndim")).cast<long long>() != 0;
  if (!array && (py::isinstance<py::str>(options) || py::isinstance<py::bytes>(options)))
    return options.cast<std::string>();
  std::string text;
  for (const py::handle item : py::iter(options)) {
    if (!py::isinstance<py::str>(item) && !py::isinstance<py::bytes>(item))
      throw py::cast_error("Unable to cast Python instance of type " +
                           py::str(py::type::handle_of(item)).cast<std::string>() + " to C++ type 'std::string'");
    text += item.cast<std::string>();
    text += '\n';
  }
  return text;
}

// One keyword value as JSON takes it. JSON has no NaN or infinity, no
// integers past 64 bits and no bytes: name the option instead of failing on
// the text. Paths given as bytes or path objects keep their bytes, as
// os.fsdecode makes them.
py::object keywordValue(const std::string& key, const py::handle& value) {
  const std::string subject = quotedInput(key);
  if (value.is_none() || py::isinstance<py::bool_>(value)) return py::reinterpret_borrow<py::object>(value);
  if (py::isinstance<py::str>(value)) {
    textArgument(value, key);
    return py::reinterpret_borrow<py::object>(value);
  }
  if (py::isinstance<py::float_>(value)) {
    if (!std::isfinite(value.cast<double>()))
      QX_THROW(QXException(subject + " must be a finite number.", QX_ERROR_INVALID_ARGUMENT));
    return py::float_(value.cast<double>());
  }
  if (isIntegral(value)) {
    const py::int_ whole(py::module_::import("operator").attr("index")(value));
    try {
      return py::int_(whole.cast<std::int64_t>());
    } catch (const py::cast_error&) {
      throwOutOfRange(value, subject, "a 64-bit signed integer or a float");
    }
  }
  const py::module_ os = py::module_::import("os");
  if (py::isinstance<py::bytes>(value) || py::isinstance(value, os.attr("PathLike"))) {
    const py::object path = os.attr("fspath")(value);
    if (py::isinstance<py::bytes>(path)) return path.attr("decode")("utf-8", "surrogateescape");
    textArgument(path, key);
    return path;
  }
  // Lists and dicts are JSON too: the compile entry names the option it
  // wanted otherwise.
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value) || py::isinstance<py::dict>(value))
    return py::reinterpret_borrow<py::object>(value);
  throw py::type_error(subject + " must be a str, bytes, path, number or None, not " +
                       py::str(py::type::of(value).attr("__name__")).cast<std::string>() + ".");
}

// The keyword arguments as JSON; a path given as os.fsdecode makes it keeps
// its bytes (JSON readers that take them are told so).
std::string keywordsText(const py::kwargs& kwargs) {
  py::dict values;
  for (const auto& [key, value] : kwargs) values[key] = keywordValue(py::str(key).cast<std::string>(), value);
  const py::module_ json = py::module_::import("json");
  return textArgument(json.attr("dumps")(values, py::arg("ensure_ascii") = false), "kwargs");
}

// Compiles on a thread of its own while this one waits in slices with the
// interpreter lock given up: Ctrl-C between slices stops the compiler, which
// asks whether to give up while it works, and once it has stopped the call
// ends with the signal handler's exception and no result.
std::pair<std::string, std::string> compileInterruptibly(const std::string& code, const std::string& devtype,
                                                         const std::string& optionLines, std::uint64_t index,
                                                         const std::string& kwargsText) {
  return runInterruptibly([&](const std::atomic<bool>& stop) {
    return compileCadl(code, devtype, optionLines, index, kwargsText, [&stop] { return stop.load(); });
  });
}

// The image as a bytes object, copied in pieces with the interpreter lock
// given up: a long image's copy is page faults enough that a Ctrl-C would
// otherwise wait for all of it.
py::bytes imageBytes(const std::string& image) {
  auto out = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(image.size())));
  if (!out) throw py::error_already_set();
  char* const to = PyBytes_AS_STRING(out.ptr());
  constexpr std::size_t piece = std::size_t{1} << 22;
  std::size_t done = 0;
  waitInSlices([&] {
    const std::size_t n = std::min(piece, image.size() - done);
    std::memcpy(to + done, image.data() + done, n);
    done += n;
    return done == image.size();
  });
  return out;
}

}  // namespace

void registerCompileCadl(py::module_& m) {
  m.def(
      "compile_cadl",
      [](const py::object& codeArgument, const py::object& devtypeArgument, const py::object& options,
         std::int64_t index, const py::kwargs& kwargs) -> py::tuple {
        const std::string code = textArgument(codeArgument, "code");
        const std::string devtype = textArgument(devtypeArgument, "devtype");
        if (index < 0) QX_THROW(QXException("'index' must be a non-negative integer.", QX_ERROR_INVALID_ARGUMENT));
        const std::string optionLines = optionsText(options);
        const py::module_ json = py::module_::import("json");
        const auto kwargsText = keywordsText(kwargs);
        // Span attributes are UTF-8 to their exporters.
        const auto kwargsAttribute = toValidUtf8(kwargsText);
        const auto devtypeAttribute = toValidUtf8(devtype);
        ActiveSpanScope span(kTracerName, "compile_cadl()",
                             {ActiveSpanScope::Attribute{"compileCadl.cadlCode.sizeBytes",
                                                         static_cast<std::int64_t>(code.size())},
                              ActiveSpanScope::Attribute{"compileCadl.device.type", std::string_view(devtypeAttribute)},
                              ActiveSpanScope::Attribute{"compileCadl.device.awgCore", static_cast<std::int64_t>(index)},
                              ActiveSpanScope::Attribute{"compileCadl.options", std::string_view(optionLines)},
                              ActiveSpanScope::Attribute{"compileCadl.kwargs", std::string_view(kwargsAttribute)}});
        const auto result =
            compileInterruptibly(code, devtype, optionLines, static_cast<std::uint64_t>(index), kwargsText);
        return py::make_tuple(imageBytes(result.first), json.attr("loads")(result.second));
      },
      py::arg("code"), py::arg("devtype"), py::arg("options") = "", py::arg("index") = 0,
      "Compile the sequencer code.\n\nThis function is a purely static function that does not require an active\n"
      "connection to a Data Server.\n\n.. versionadded:: 22.08\n\nArgs:\n    code: Cadl input\n    devtype: target "
      "device type, e.g., Corvan8, BriskQC\n    options: list of device options, or string of\n        options separated "
      "by newlines as returned by node\n        /dev.../features/options.\n    index: index of the AWG core\n    "
      "samplerate: target sample rate of the sequencer\n        Mandatory and only respected for Corvan. Should match "
      "the\n        value set on the device:\n        `/dev.../system/clocks/sampleclock/freq`.\n    sequencer: one of "
      "'qa', 'sg', or 'auto'.\n        Mandatory for BriskQC.\n    wavepath: path to directory with waveforms. Defaults "
      "to\n        path used by Tessra UI or AWG Module.\n    waveforms: list of waveform files separated by ';'.\n"
      "        Defaults to every waveform file in `wavepath` and in all its\n        subfolders: .csv and .txt text "
      "files (one column per channel),\n        .bin and .wave raw files (16-bit little-endian words, the low\n"
      "        two bits markers); a file's name without its extension\n        names its wave.\n"
      "    filename: name of embedded ELF filename.\n\nReturns:\n    "
      "Tuple (elf, extra) of binary ELF data for sequencer and extra\n    dictionary with compiler output.\n");
}

void registerDiscovery(py::module_& m) {
  py::class_<PyDiscovery>(m, "qxDiscovery", "Class to find devices and get their connectivity properties.")
      .def(py::init<>())
      .def("findAll", &PyDiscovery::findAll,
           "Return a list of all discoverable devices.\n\nReturns:\n    List of all discoverable devices.\n")
      .def("find", &PyDiscovery::find, py::arg("dev"),
           "Return the device id for a given device address.\n\nArgs:\n    dev: Device address string e.g. "
           "Varn-DEV2000.\n\nReturns:\n    Device id.")
      .def("get", &PyDiscovery::get, py::arg("dev"),
           "Return the device properties for a given device id.\n\nArgs:\n    dev: Device id string e.g. "
           "DEV2000.\n\nReturns:\n    Device properties.")
      .def("setDebugLevel", &PyDiscovery::setDebugLevel, py::arg("severity"),
           "Set debug level.\n\nArgs:\n    severity: debug level.")
      // Tests only: where and how long to look, and how many answers end the look.
      .def("_setTestSeams", &PyDiscovery::setTestSeams, py::arg("ports"), py::arg("addressKindMask"),
           py::arg("listeningMs"), py::arg("answersExpected") = py::none());
}

void registerListEnum(py::module_& m) {
  py::enum_<QXListNodes_enum>(m, "qxListEnum", py::arithmetic(), "Enumeration for listNodes")
      .value("all", QX_LIST_NODES_ALL, "Default flag, returning a simple listing of the given node.")
      .value("none", QX_LIST_NODES_ALL, "Alias for `qorvex.core.qxListEnum.all`, no flags specified.")
      .value("recursive", QX_LIST_NODES_RECURSIVE, "Returns the nodes recursively.")
      .value("absolute", QX_LIST_NODES_ABSOLUTE, "Returns absolute paths.")
      .value("leavesonly", QX_LIST_NODES_LEAVESONLY,
             "Returns only nodes that are leaves, which means the they are at\nthe outermost level of the tree.")
      .value("leafsonly", QX_LIST_NODES_LEAVESONLY, "Alias for qorvex.core.qxListEnum.leavesonly, deprecated.")
      .value("settingsonly", QX_LIST_NODES_SETTINGSONLY, "Returns only nodes which are marked as setting.")
      .value("streamingonly", QX_LIST_NODES_STREAMINGONLY, "Returns only streaming nodes.")
      .value("subscribedonly", QX_LIST_NODES_SUBSCRIBEDONLY, "Returns only subscribed nodes.")
      .value("basechannel", QX_LIST_NODES_BASECHANNEL,
             "Returns only one instance of a node in case of multiple\nchannels.")
      .value("getonly", QX_LIST_NODES_GETONLY, "Returns only only nodes which can be used with the get command.")
      .value("excludestreaming", QX_LIST_NODES_EXCLUDESTREAMING, "Excludes streaming nodes.")
      .value("excludevectors", QX_LIST_NODES_EXCLUDEVECTORS, "Excludes vector nodes.");
}

}  // namespace qorvex::python
