// waveform_samples_cli: runs waveform function calls read from standard
// input, one per line ("gauss u:64 d:0.5 d:32 d:8"), and prints each
// result as one JSON line (channels, length, samples with 17 digits,
// markers), for the numpy and Octave oracles in tests/python/cadl_waveforms.
// Arguments: i:<int> u:<unsigned> d:<double> w:<line> (the waveform made by
// that earlier line, counted from 0). A failure prints {"error": ...}.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace qorvex::awg;

int main(int argc, char** argv) {
  const std::uint32_t deviceType = argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1])) : deviceBriskSG;
  const auto constants = getDeviceConstants(deviceType);
  auto wavetable = std::make_shared<Wavetable>(constants, 0, 0, "");
  WaveformGenerator generator(wavetable, [](const std::string&) {});
  std::vector<std::string> names;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string function, token;
    in >> function;
    std::vector<Value> arguments;
    while (in >> token) {
      const std::string text = token.substr(2);
      switch (token[0]) {
        case 'i': arguments.emplace_back(static_cast<std::int32_t>(std::stol(text))); break;
        case 'u': arguments.emplace_back(static_cast<std::uint32_t>(std::stoul(text))); break;
        case 'd': arguments.emplace_back(std::stod(text)); break;
        default: arguments.emplace_back(names.at(std::stoul(text))); break;
      }
    }
    try {
      const auto w = generator.callFunction(function, arguments);
      names.push_back(w->name);
      Signal s = w->signal;
      s.allocate();
      std::printf("{\"channels\":%u,\"length\":%llu,\"samples\":[", static_cast<unsigned>(s.channels),
                  static_cast<unsigned long long>(s.length));
      for (std::size_t i = 0; i < s.samples.size(); ++i) std::printf("%s%.17g", i ? "," : "", s.samples[i]);
      std::printf("],\"markers\":[");
      for (std::size_t i = 0; i < s.markers.size(); ++i) std::printf("%s%u", i ? "," : "", static_cast<unsigned>(s.markers[i]));
      std::printf("]}\n");
    } catch (const std::exception& e) {
      names.emplace_back();
      std::printf("{\"error\":\"%s\"}\n", e.what());
    }
  }
  return 0;
}
