#include "qxInterface/qxPython/py_errors.hpp"

#include <stdexcept>
#include <string>

#include "qxInterface/qxPython/interruptible_wait.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/user_text.hpp"
#include "utils/text/utf8_text.hpp"

namespace qorvex::python {

namespace py = pybind11;

namespace {

struct ErrorClasses {
  PyObject* core = nullptr;
  PyObject* timeout = nullptr;
  PyObject* connection = nullptr;
  PyObject* readOnly = nullptr;
  PyObject* writeOnly = nullptr;
  PyObject* notFound = nullptr;
  PyObject* deviceInUse = nullptr;
  PyObject* deviceNotFound = nullptr;
  PyObject* invalidArgument = nullptr;
  PyObject* invalidKeyword = nullptr;
  PyObject* deviceInterface = nullptr;
  PyObject* sampleLoss = nullptr;
};

// Made once per process while importing (interpreter lock held) and kept.
ErrorClasses& classes() {
  static ErrorClasses instance;
  return instance;
}

PyObject* errorStr(PyObject* self) {
  PyObject* args = PyObject_GetAttrString(self, "args");
  PyObject* text = nullptr;
  if (args != nullptr && PyTuple_Check(args) && PyTuple_GET_SIZE(args) >= 1) {
    text = PyObject_Str(PyTuple_GET_ITEM(args, 0));
  }
  Py_XDECREF(args);
  if (text == nullptr) {
    PyErr_Clear();
    text = PyUnicode_FromString("");
  }
  return text;
}

PyObject* errorCode(PyObject* self, void*) {
  PyObject* args = PyObject_GetAttrString(self, "args");
  PyObject* code = nullptr;
  if (args != nullptr) {
    PyObject* tuple = PySequence_Tuple(args);
    if (tuple != nullptr && PyTuple_GET_SIZE(tuple) >= 2) {
      code = PyTuple_GET_ITEM(tuple, 1);
      Py_INCREF(code);
    }
    Py_XDECREF(tuple);
  }
  Py_XDECREF(args);
  PyErr_Clear();
  if (code == nullptr) Py_RETURN_NONE;
  return code;
}

PyGetSetDef codeGetSet[] = {
    {const_cast<char*>("code"), errorCode, nullptr, const_cast<char*>("Error code.\n\n:rtype: int"), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyObject* makeErrorClass(py::module_& module, const char* name, const char* doc, PyObject* bases) {
  const std::string qualified = py::str(module.attr("__name__")).cast<std::string>() + "." + name;
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
  if (cls == nullptr) {
    PyErr_Clear();
    throw std::runtime_error(std::string("Error creating exception \"") + name + "\"");
  }
  reinterpret_cast<PyTypeObject*>(cls)->tp_str = errorStr;
  PyObject* descriptor = PyDescr_NewGetSet(reinterpret_cast<PyTypeObject*>(cls), &codeGetSet[0]);
  if (descriptor == nullptr || PyObject_SetAttrString(cls, "code", descriptor) != 0) {
    Py_XDECREF(descriptor);
    throw py::error_already_set();
  }
  Py_DECREF(descriptor);
  PyType_Modified(reinterpret_cast<PyTypeObject*>(cls));
  module.add_object(name, py::reinterpret_borrow<py::object>(cls));
  return cls;
}

PyObject* withCore(PyObject* builtin) {
  return PyTuple_Pack(2, builtin, classes().core);
}

// The message is the text a user reads; the code is `args[1]` (`e.code`).
[[noreturn]] void raise(PyObject* cls, const QXException& e) {
  // The whole message, also past a NUL, with what is not UTF-8 (a server's
  // text, a path given) escaped: the error keeps its class and code.
  const std::string text = escapeForMessage(userText(e.message()));
  PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (message == nullptr) throw py::error_already_set();
  PyObject* value = Py_BuildValue("(Ni)", message, e.code());
  if (value == nullptr) throw py::error_already_set();
  PyErr_SetObject(cls, value);
  Py_DECREF(value);
  throw py::error_already_set();
}

PyObject* classForCode(int code) {
  const ErrorClasses& c = classes();
  switch (code) {
    case 0x4003: return c.notFound;
    case 0x4005: return c.invalidKeyword;
    case 0x800C:
    case 0x801D: return c.connection;
    case 0x800D:
    case 0x8017: return c.timeout;
    case 0x8013: return c.readOnly;
    case 0x8020: return c.writeOnly;
    case 0x8014:
    case 0x801B: return c.deviceNotFound;
    case 0x8015: return c.deviceInUse;
    case 0x8016: return c.deviceInterface;
    case 0x801C:
    case 0x801F: return c.invalidArgument;
    case 0x8021: return c.sampleLoss;
    default: return c.core;
  }
}

void translateException(std::exception_ptr p) {
  if (!p) return;
  try {
    std::rethrow_exception(p);
  } catch (const threading::WaitInterrupted&) {
    raiseInterruption();
  } catch (const QXTimeoutException& e) {
    raise(classes().timeout, e);
  } catch (const QXException& e) {
    raise(classForCode(e.code()), e);
  } catch (const std::runtime_error&) {
    // pybind11's "Could not allocate ... object!" when the interpreter ran
    // out of memory: the MemoryError it set is the error to raise.
    if (PyErr_Occurred() != nullptr && PyErr_ExceptionMatches(PyExc_MemoryError)) return;
    throw;
  }
}

}  // namespace

void registerErrorClasses(py::module_& core) {
  py::module_ errors = core.def_submodule("errors", "qorvex.core exception classes.");
  ErrorClasses& c = classes();
  c.core = makeErrorClass(errors, "CoreError", "Base error class for all qorvex.core exceptions.", PyExc_RuntimeError);
  PyObject* bases = withCore(PyExc_TimeoutError);
  c.timeout = makeErrorClass(errors, "TimeoutError", "Timeout expired.", bases);
  Py_DECREF(bases);
  bases = withCore(PyExc_ConnectionError);
  c.connection = makeErrorClass(errors, "ConnectionError", "Connection error.", bases);
  Py_DECREF(bases);
  c.readOnly = makeErrorClass(errors, "ReadOnlyError", "Attempted to write to a read-only node.", c.core);
  c.writeOnly = makeErrorClass(errors, "WriteOnlyError", "Attempted to get a write-only node.", c.core);
  c.notFound = makeErrorClass(errors, "NotFoundError", "Value or node not found.", c.core);
  c.deviceInUse = makeErrorClass(errors, "DeviceInUseError", "Device is already in use.", c.core);
  c.deviceNotFound = makeErrorClass(errors, "DeviceNotFoundError", "Device not found.", c.core);
  c.invalidArgument = makeErrorClass(errors, "InvalidArgumentError", "Invalid argument received.", c.core);
  c.invalidKeyword = makeErrorClass(errors, "InvalidKeywordError", "Unknown keyword.", c.core);
  c.deviceInterface =
      makeErrorClass(errors, "DeviceInterfaceError", "Device does not support the specified interface.", c.core);
  bases = withCore(PyExc_EOFError);
  c.sampleLoss = makeErrorClass(errors, "SampleLossError", "Sample loss found.", bases);
  Py_DECREF(bases);
  // Registered last, so tried first: ahead of pybind11's own translation.
  py::register_exception_translator(translateException);
}

}  // namespace qorvex::python
