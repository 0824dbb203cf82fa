#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

namespace qorvex::awg {

Waveform::Waveform(const DeviceConstants& constants_, std::string name_, std::int32_t kind_)
    : name(std::move(name_)),
      kind(kind_),
      alignment(constants_.waveformAlignment),
      minLength(constants_.minWaveformLength),
      constants(constants_) {}

}  // namespace qorvex::awg
