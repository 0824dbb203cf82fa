#include "qxInterface/qxPython/py_discovery.hpp"

#include "logging/logger.hpp"

#include <pybind11/stl.h>

namespace qorvex::python {

namespace py = pybind11;

namespace {

py::list textList(const std::vector<std::string>& texts) {
  py::list out;
  for (const auto& t : texts) out.append(py::str(t));
  return out;
}

}  // namespace

py::list PyDiscovery::findAll() {
  py::list out;
  for (const auto& id : connectivity_.findAll()) out.append(py::str(id));
  return out;
}

std::string PyDiscovery::find(const std::string& dev) { return connectivity_.find(dev); }

py::dict PyDiscovery::get(const std::string& dev) { return devicePropertiesToDict(connectivity_.get(dev)); }

void PyDiscovery::setDebugLevel(std::uint64_t severity) {
  if (!loggingStarted_) loggingStarted_ = logging::initLogging("qxPythonDiscovery");
  logging::setLevel(static_cast<int>(severity));
}

void PyDiscovery::setTestSeams(std::vector<std::uint16_t> ports, std::uint32_t addressKindMask, int listeningMs,
                               std::optional<std::size_t> answersExpected) {
  DiscoveryTestSeams seams;
  seams.ports = std::move(ports);
  seams.addressKindMask = addressKindMask;
  seams.listeningMs = listeningMs;
  seams.answersExpected = answersExpected;
  connectivity_.engine().setTestSeams(std::move(seams));
}

py::dict devicePropertiesToDict(const DeviceProperties& p) {
  py::dict d;
  d["timestamp"] = py::int_(p.timestamp);
  d["deviceid"] = py::str(p.deviceid);
  d["devicetype"] = py::str(p.devicetype);
  d["serveraddress"] = py::str(p.serveraddress);
  d["serverport"] = py::int_(p.serverport);
  d["apilevel"] = py::int_(static_cast<std::uint32_t>(p.apilevel));
  d["serverversion"] = py::str(p.serverversion);
  d["minclientrev"] = py::int_(p.minclientrev);
  d["discoverable"] = py::bool_(p.discoverable);
  d["interfaces"] = textList(p.interfaces);
  d["connected"] = py::str(p.connected);
  d["available"] = py::bool_(p.available);
  d["owner"] = py::str(p.owner);
  d["status"] = py::str(p.status);
  d["statusflags"] = py::int_(p.statusflags);
  d["options"] = textList(p.options);
  d["firmwarerev"] = py::int_(p.firmwarerev);
  d["minserverrev"] = py::int_(p.minserverrev);
  return d;
}

}  // namespace qorvex::python
