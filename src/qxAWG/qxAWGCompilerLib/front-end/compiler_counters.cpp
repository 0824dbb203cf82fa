#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"

namespace qorvex::awg {

namespace {
thread_local std::int32_t labelCounter = 0;
thread_local std::int32_t registerCounter = 1;
}  // namespace

std::string makeUniqueLabel(const std::string& prefix) {
  return (prefix.empty() ? std::string("label") : prefix) + std::to_string(labelCounter++);
}

std::string makeUniqueLabel(const std::shared_ptr<Resources>&, const std::string& prefix) {
  return makeUniqueLabel(prefix);
}

std::int32_t nextRegisterId() { return registerCounter++; }

std::mt19937_64& sequencerRandomEngine() {
  thread_local std::mt19937_64 engine(5489u);
  return engine;
}

void resetCompileCounters() {
  labelCounter = 0;
  registerCounter = 1;
  sequencerRandomEngine().seed(5489u);
}

}  // namespace qorvex::awg
