#include "modules/awg/awg_compiler_run.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

std::unique_ptr<AwgCompilerRun> makeAwgCompilerRun(const AwgCompileSettings&, AwgCancelCheck) {
  QX_THROW(QXAWGCompilerException("The sequencer compiler is not built into this library yet."));
}

}  // namespace qorvex
