#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

CoreAdvisorWave::CoreAdvisorWave(std::uint8_t sampleformat, std::uint8_t flags, std::vector<double> grid,
                                 std::vector<double> x, std::vector<double> y)
    : samplecount(grid.size()), flags(flags), sampleformat(sampleformat) {
  if (x.size() != grid.size() || y.size() != grid.size()) {
    QX_THROW(QXAPIException("Illegal size of vectors in CoreAdvisorWave."));
  }
  doubleColumns_["grid"] = std::move(grid);
  doubleColumns_["x"] = std::move(x);
  doubleColumns_["y"] = std::move(y);
}

CoreAdvisorWave CoreAdvisorWave::defaultConstruct() {
  CoreAdvisorWave wave;
  wave.doubleColumns_["grid"];
  wave.doubleColumns_["x"];
  wave.doubleColumns_["y"];
  return wave;
}

std::vector<double>& CoreAdvisorWave::signal(const std::string& name) {
  return findDoubleColumn(doubleColumns_, name, fallbackDouble_, samplecount);
}

}  // namespace qorvex
