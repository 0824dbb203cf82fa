#include "modules/recorder/recorder_module.hpp"

#include "modules/common/module_node_declare.hpp"
#include "threading/exception_carrier.hpp"

#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::ordinary | module_param_flags::readOnly;
constexpr std::int64_t intMax = std::numeric_limits<std::int64_t>::max();
constexpr double doubleMax = std::numeric_limits<double>::max();

// The recorder's triggers are numbered; this library declares trigger 0.
// Never destroyed: threads left running at exit may still read them.
const auto& integerNodes = *new std::vector<ModuleNode<std::int64_t>>{
    {"awgcontrol", {0, 1}, 0, rw},
    {"endless", {0, 1}, 1, rw},
    {"forcetrigger", {0, 1}, 0, rw},
    {"triggered", {0, 1}, 0, ro},
    {"0/bitmask", {0, 0xffffffff}, 0, rw},
    {"0/bits", {0, 0xffffffff}, 0, rw},
    {"0/count", {1, intMax}, 1, rw},
    {"0/edge", {1, 3}, 1, rw},
    {"0/eventcount/mode", {0, 1}, 1, rw},
    {"0/findlevel", {0, 1}, 0, rw},
    {"0/grid/cols", {1, intMax}, 20, rw},
    {"0/grid/direction", {0, 2}, 0, rw},
    {"0/grid/mode", {1, 4}, 4, rw},
    {"0/grid/operation", {0, 1}, 0, rw},
    {"0/grid/repetitions", {1, intMax}, 1, rw},
    {"0/grid/rows", {1, intMax}, 1, rw},
    {"0/holdoff/count", {0, intMax}, 0, rw},
    {"0/hwtrigsource", {0, intMax}, 0, rw},
    {"0/retrigger", {0, 1}, 0, rw},
    {"0/source", {0, intMax}, 0, rw},
    {"0/type", {0, 8}, 0, rw},
};

const auto& doubleNodes = *new std::vector<ModuleNode<double>>{
    {"0/bandwidth", {0, doubleMax}, 0, rw},
    {"0/delay", {-doubleMax, doubleMax}, 0, rw},
    {"0/duration", {0, doubleMax}, 0.01, rw},
    {"0/holdoff/time", {0, doubleMax}, 0, rw},
    {"0/hysteresis", {0, doubleMax}, 0.01, rw},
    {"0/level", {-doubleMax, doubleMax}, 0.5, rw},
    {"0/pulse/max", {0, doubleMax}, 0.001, rw},
    {"0/pulse/min", {0, doubleMax}, 0, rw},
};

const auto& stringNodes = *new std::vector<ModuleNode<std::string>>{
    {"device", "", rw},
    {"0/path", "", rw},
    {"0/triggernode", "", rw},
};

}  // namespace

RecorderModule::RecorderModule(threading::ExceptionCarrier& carrier, ClientSession& session, double bufferSize,
                               std::uint32_t flags, const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("trigger", carrier, session, saveDirectory, std::move(saveSubFolder)) {
  auto factory = paramFactory();
  declareUnbound(factory, integerNodes);
  declareUnbound(factory, doubleNodes);
  declareUnbound(factory, stringNodes);
  factory.makeUnboundDoubleParam("buffersize", makeDoubleRange(0, doubleMax), bufferSize, rw);
  factory.makeUnboundIntParam("flags", makeValueRange(0, 0xffffffff), flags, rw);
  factory.bindBool("clearhistory", makeValueRange(0, 1), &clearHistory, rw);
  factory.makeIntParam("historylength", makeValueRange(1, intMax), 100, makeUInt64ValueRef(&historyLength), nullptr,
                       rw);
  save_ = std::make_unique<ModuleSave>(saveSubfolderText(), *this, saveDirectoryMember(), "trigger",
                                       "Recorder");
}

RecorderModule::~RecorderModule() { save_.reset(); }

void RecorderModule::onStart() {
  setPriorityOfCurrentThread(2);
  save_->startSaveThread();
}

void RecorderModule::loopStep() {
  processPendingRequests();
  save_->saveIfRequested(results_, device_);
  waitForRequests(std::chrono::milliseconds(100));
}

void RecorderModule::resetState() { throwMeasurementNotAvailable("recorder"); }

void RecorderModule::doSave(const std::string& fileName) { requestSave(*save_, fileName); }

}  // namespace qorvex
