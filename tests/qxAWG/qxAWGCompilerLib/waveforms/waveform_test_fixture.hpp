#pragma once
// A wavetable and a waveform generator of one device type, with the
// warnings the generator sends collected.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg::test {

struct GeneratorFixture {
  explicit GeneratorFixture(std::uint32_t deviceType = deviceVarnLI)
      : constants(getDeviceConstants(deviceType)),
        wavetable(std::make_shared<Wavetable>(constants, 0, 0, "")),
        generator(wavetable, [this](const std::string& text) { warnings.push_back(text); }) {}

  // The produced waveform's signal.
  Signal call(const std::string& name, const std::vector<Value>& arguments) {
    return generator.callFunction(name, arguments)->signal;
  }
  // The name of the produced waveform, for use as an argument.
  Value wave(const std::string& name, const std::vector<Value>& arguments) {
    return Value(generator.callFunction(name, arguments)->name);
  }
  Value samples(const std::vector<double>& values) {
    std::vector<Value> args(values.begin(), values.end());
    return wave("vect", args);
  }

  DeviceConstants constants;
  std::shared_ptr<Wavetable> wavetable;
  std::vector<std::string> warnings;
  WaveformGenerator generator;
};

}  // namespace qorvex::awg::test
