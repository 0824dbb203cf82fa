#include "modules/scope/scope_module.hpp"

#include "modules/common/module_node_declare.hpp"
#include "threading/exception_carrier.hpp"

#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::ordinary | module_param_flags::readOnly;
constexpr std::int64_t intMax = std::numeric_limits<std::int64_t>::max();
constexpr double doubleMax = std::numeric_limits<double>::max();

// Never destroyed: threads left running at exit may still read them.
const auto& integerNodes = *new std::vector<ModuleNode<std::int64_t>>{
    {"averager/resamplingmode", {0, 1}, 0, rw},
    {"averager/restart", {0, 1}, 0, rw},
    {"error", {0, 1}, 0, ro},
    {"fft/power", {0, 1}, 0, rw},
    {"fft/spectraldensity", {0, 1}, 0, rw},
    {"fft/window", {0, 18}, 1, rw},
    {"lastreplace", {0, 1}, 1, rw},
    {"mode", {0, 3}, 1, rw},
    {"records", {0, intMax}, 0, ro},
};

const auto& doubleNodes = *new std::vector<ModuleNode<double>>{
    {"averager/weight", {1, doubleMax}, 10, rw},
    {"externalscaling", {-doubleMax, doubleMax}, 1, rw},
};

}  // namespace

ScopeModule::ScopeModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                         const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("scopeModule", carrier, session, saveDirectory, std::move(saveSubFolder)) {
  auto factory = paramFactory();
  declareUnbound(factory, integerNodes);
  declareUnbound(factory, doubleNodes);
  factory.bindBool("clearhistory", makeValueRange(0, 1), &clearHistory, rw);
  factory.makeIntParam("historylength", makeValueRange(1, intMax), 20, makeUInt64ValueRef(&historyLength), nullptr,
                       rw);
  save_ = std::make_unique<ModuleSave>(saveSubfolderText(), *this, saveDirectoryMember(), "scopeModule",
                                       "Scope");
  processingWorker_ = std::make_shared<IdleWorker>("ScopeProcessingWorker", carrier);
}

ScopeModule::~ScopeModule() {
  try {
    processingWorker_->join();
  } catch (const std::exception& e) {
    QX_LOG(error) << "Joining the processing worker failed: " << e.what();
  }
  save_.reset();
}

void ScopeModule::onStart() {
  addChild(processingWorker_);
  save_->startSaveThread();
}

void ScopeModule::loopStep() {
  processPendingRequests();
  save_->saveIfRequested(results_, device_);
  waitForRequests(std::chrono::milliseconds(100));
}

void ScopeModule::resetState() { throwMeasurementNotAvailable("scope"); }

void ScopeModule::doSave(const std::string& fileName) { requestSave(*save_, fileName); }

}  // namespace qorvex
