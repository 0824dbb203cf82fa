#include "modules/zoom-fft/zoom_fft_module.hpp"

#include "modules/common/module_node_declare.hpp"
#include "threading/exception_carrier.hpp"

#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::int64_t intMax = std::numeric_limits<std::int64_t>::max();
constexpr double doubleMax = std::numeric_limits<double>::max();

// Never destroyed: threads left running at exit may still read them.
const auto& integerNodes = *new std::vector<ModuleNode<std::int64_t>>{
    {"absolute", {0, 1}, 1, rw},
    {"bit", {1, 31}, 16, rw},
    {"endless", {0, 1}, 1, rw},
    {"loopcount", {1, intMax}, 1, rw},
    {"mode", {0, 4}, 0, rw},
    {"window", {0, 18}, 1, rw},
};

const auto& doubleNodes = *new std::vector<ModuleNode<double>>{
    {"overlap", {0, 1}, 0, rw},
    {"settling/tc", {0, doubleMax}, 8, rw},
    {"settling/time", {0, doubleMax}, 0, rw},
};

const auto& stringNodes = *new std::vector<ModuleNode<std::string>>{
    {"device", "", rw},
};

}  // namespace

ZoomFFTModule::ZoomFFTModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                             const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("zoomFFT", carrier, session, saveDirectory, std::move(saveSubFolder)) {
  auto factory = paramFactory();
  declareUnbound(factory, integerNodes);
  declareUnbound(factory, doubleNodes);
  declareUnbound(factory, stringNodes);
  save_ = std::make_unique<ModuleSave>(saveSubfolderText(), *this, saveDirectoryMember(), "zoomFFT",
                                       "ZoomFFT");
}

ZoomFFTModule::~ZoomFFTModule() { save_.reset(); }

void ZoomFFTModule::onStart() {
  setPriorityOfCurrentThread(2);
  save_->startSaveThread();
}

void ZoomFFTModule::loopStep() {
  processPendingRequests();
  save_->saveIfRequested(results_, device_);
  waitForRequests(std::chrono::milliseconds(100));
}

void ZoomFFTModule::resetState() { throwMeasurementNotAvailable("zoom FFT"); }

void ZoomFFTModule::doSave(const std::string& fileName) { requestSave(*save_, fileName); }

}  // namespace qorvex
