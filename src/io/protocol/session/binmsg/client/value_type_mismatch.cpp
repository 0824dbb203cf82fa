#include "io/protocol/session/binmsg/client/value_type_mismatch.hpp"

namespace qorvex {

namespace {

struct Held {
  const char* what;    // "a double value"
  const char* python;  // the call that reads or writes it, "" when none does
  const char* c;
};

Held held(std::uint16_t type, bool set) {
  switch (type) {
    case 1:
    case 32: return {"a double value", set ? "setDouble" : "getDouble", set ? "qxAPISetValueD" : "qxAPIGetValueD"};
    case 2:
    case 33: return {"an integer value", set ? "setInt" : "getInt", set ? "qxAPISetValueI" : "qxAPIGetValueI"};
    case 34:
      return {"a complex value", set ? "setComplex" : "getComplex", set ? "qxAPISetComplexData" : "qxAPIGetComplexData"};
    case 7:
    case 38:
      return {"a string", set ? "setString" : "getString", set ? "qxAPISetValueString" : "qxAPIGetValueString"};
    default: return {"streamed data", "", ""};
  }
}

const char* requestedText(RequestedValue requested) {
  switch (requested) {
    case RequestedValue::number: return "a number";
    case RequestedValue::complex: return "a complex value";
    case RequestedValue::text: return "a string";
  }
  return "a value";
}

}  // namespace

std::string getTypeMismatchText(const std::string& path, std::uint16_t heldType, RequestedValue requested) {
  const Held h = held(heldType, false);
  std::string text = "The node " + path + " holds " + h.what + ", not " + requestedText(requested) + "; ";
  if (*h.python == '\0') return text + "subscribe to it and poll, or read it with getAsEvent.";
  return text + "read it with " + h.python + " (" + h.c + " in C).";
}

std::string setTypeMismatchText(const std::string& path, std::uint16_t heldType, RequestedValue requested) {
  std::string text = "The node " + path + " does not take " + std::string(requestedText(requested));
  if (heldType == 0) return text + "; set it with the call of its type (help(\"" + path + "\") names it).";
  const Held h = held(heldType, true);
  if (*h.python == '\0') return text + ": it holds " + h.what + ", which cannot be set.";
  return text + ": it holds " + h.what + "; set it with " + h.python + " (" + h.c + " in C).";
}

}  // namespace qorvex
