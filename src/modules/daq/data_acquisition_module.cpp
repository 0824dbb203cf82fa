#include "modules/daq/data_acquisition_module.hpp"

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
    {"awgcontrol", {0, 1}, 0, rw},
    {"bitmask", {0, 0xffffffff}, 0, rw},
    {"bits", {0, 0xffffffff}, 0, rw},
    {"buffercount", {0, intMax}, 2, ro},
    {"count", {1, intMax}, 1, rw},
    {"edge", {1, 3}, 1, rw},
    {"enable", {0, 1}, 1, rw},
    {"endless", {0, 1}, 1, rw},
    {"eventcount/mode", {0, 1}, 1, rw},
    {"fft/absolute", {0, 1}, 0, rw},
    {"fft/window", {0, 18}, 1, rw},
    {"findlevel", {0, 1}, 0, rw},
    {"flags", {0, 0xffffffff}, 8, rw},
    {"forcetrigger", {0, 1}, 0, rw},
    {"grid/cols", {1, intMax}, 20, rw},
    {"grid/direction", {0, 2}, 0, rw},
    {"grid/mode", {1, 4}, 4, rw},
    {"grid/overwrite", {0, 1}, 0, rw},
    {"grid/repetitions", {1, intMax}, 1, rw},
    {"grid/rowrepetition", {0, 1}, 0, rw},
    {"grid/rows", {1, intMax}, 1, rw},
    {"grid/waterfall", {0, 1}, 0, rw},
    {"holdoff/count", {0, intMax}, 0, rw},
    {"preview", {0, 1}, 0, rw},
    {"spectrum/autobandwidth", {0, 1}, 1, rw},
    {"spectrum/enable", {0, 1}, 0, rw},
    {"spectrum/overlapped", {0, 1}, 0, rw},
    {"triggered", {0, 1}, 0, ro},
    {"type", {0, 8}, 0, rw},
};

const auto& doubleNodes = *new std::vector<ModuleNode<double>>{
    {"bandwidth", {0, doubleMax}, 0, rw},
    {"buffersize", {0, doubleMax}, 0.2, ro},
    {"delay", {-doubleMax, doubleMax}, 0, rw},
    {"duration", {0, doubleMax}, 0.01, rw},
    {"holdoff/time", {0, doubleMax}, 0, rw},
    {"hysteresis", {0, doubleMax}, 0.01, rw},
    {"level", {-doubleMax, doubleMax}, 0.5, rw},
    {"pulse/max", {0, doubleMax}, 0.001, rw},
    {"pulse/min", {0, doubleMax}, 0, rw},
    {"refreshrate", {0, doubleMax}, 5, rw},
    {"spectrum/frequencyspan", {0, doubleMax}, 1, rw},
};

const auto& stringNodes = *new std::vector<ModuleNode<std::string>>{
    {"device", "", rw},
    {"triggernode", "", rw},
};

}  // namespace

DataAcquisitionModule::DataAcquisitionModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                             const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("dataAcquisitionModule", carrier, session, saveDirectory, std::move(saveSubFolder)) {
  auto factory = paramFactory();
  declareUnbound(factory, integerNodes);
  declareUnbound(factory, doubleNodes);
  declareUnbound(factory, stringNodes);
  factory.bindBool("clearhistory", makeValueRange(0, 1), &clearHistory, rw);
  factory.makeIntParam("historylength", makeValueRange(1, intMax), 100, makeUInt64ValueRef(&historyLength), nullptr,
                       rw);
  save_ = std::make_unique<ModuleSave>(saveSubfolderText(), *this, saveDirectoryMember(),
                                       "dataAcquisitionModule", "DAQ");
  fftWorker_ = std::make_shared<IdleWorker>("DataAcquisitionFFTWorker", carrier);
}

DataAcquisitionModule::~DataAcquisitionModule() {
  try {
    fftWorker_->join();
  } catch (const std::exception& e) {
    QX_LOG(error) << "Joining the FFT worker failed: " << e.what();
  }
  save_.reset();
}

void DataAcquisitionModule::onStart() {
  setPriorityOfCurrentThread(2);
  addChild(fftWorker_);
  save_->startSaveThread();
}

void DataAcquisitionModule::loopStep() {
  processPendingRequests();
  save_->saveIfRequested(results_, device_);
  waitForRequests(std::chrono::milliseconds(100));
}

void DataAcquisitionModule::resetState() { throwMeasurementNotAvailable("data acquisition"); }

void DataAcquisitionModule::doSave(const std::string& fileName) { requestSave(*save_, fileName); }

}  // namespace qorvex
