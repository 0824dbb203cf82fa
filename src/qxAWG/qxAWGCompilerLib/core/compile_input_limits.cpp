#include "qxAWG/qxAWGCompilerLib/core/compile_input_limits.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::awg {

std::uint64_t maxWaveFileBytes() { return maxWaveformBytes(); }

void checkSourceSize(const std::string& what, std::uint64_t size) {
  if (size > maxSourceBytes) QX_THROW(QXAWGCompilerException(formatNamedMessage("limit.source", what, size, maxSourceBytes)));
}

}  // namespace qorvex::awg
