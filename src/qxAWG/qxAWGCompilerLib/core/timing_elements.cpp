#include "qxAWG/qxAWGCompilerLib/core/timing_elements.hpp"

namespace qorvex::awg {
namespace {
thread_local std::int32_t elementCounter = 0;
}

ElementPtr makeElement(std::int32_t type, const std::string& code, const ScopeName& scope, std::int32_t line) {
  auto element = std::make_shared<TimingElement>();
  element->id = elementCounter++;
  element->type = type;
  element->code = code;
  element->scope = scope;
  element->lineNr = line;
  return element;
}

void resetTimingElementCounter() { elementCounter = 0; }

void enterElement(TimingGraph& graph, const TimingElement& element) {
  graph.addElement(element);
  graph.openLink(element.id, std::string(), 0);
}

}  // namespace qorvex::awg
