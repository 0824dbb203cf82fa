#include "qxAWG/qxAWGCompilerLib/front-end/predefined_constants.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/resources.hpp"

#include <cmath>

namespace qorvex::awg {

namespace {
constexpr std::uint32_t varnQA = 4;
constexpr std::uint32_t briskQA = 8;

// Values the devices do not define are our own: trigger bits that no other
// trigger constant uses, and data-type selectors far above every command-table
// index, so an index such as executeTableEntry(0) never reads as a data type.
constexpr double timeTrigger = 1u << 30;
constexpr double dataTypeBase = 1u << 24;
}  // namespace

double deviceSampleRate(const PredefinedConstantsConfig& config) {
  return std::isfinite(config.sampleRate) && config.sampleRate > 0 ? config.sampleRate : config.defaultSampleRate;
}

std::vector<std::pair<std::string, double>> predefinedConstants(const PredefinedConstantsConfig& config) {
  std::vector<std::pair<std::string, double>> c{
      {"AWG_ANA_TRIGGER1", 1},          {"AWG_ANA_TRIGGER2", 2},          {"AWG_DIG_TRIGGER1", 4},
      {"AWG_DIG_TRIGGER2", 8},
  };
  for (int n = 1; n <= 8; ++n) c.emplace_back("AWG_DEMOD_TRIGGER" + std::to_string(n), 16 << (n - 1));
  for (int n = 1; n <= 8; ++n) c.emplace_back("AWG_DEMODRATE_TRIGGER" + std::to_string(n), 8192 << (n - 1));
  const std::pair<const char*, double> fixed[] = {
      {"AWG_MAP_TRIGGER", 1 << 28},
      {"AWG_WAIT_TRIGGER", 1 << 29},
      {"AWG_TIME_TRIGGER", timeTrigger},
      {"AWG_DIG_TRIGGER1_INDEX", 2},
      {"AWG_DIG_TRIGGER2_INDEX", 3},
      {"AWG_DEMOD_TRIGGER1_INDEX", 4},
      {"AWG_DEMOD_TRIGGER2_INDEX", 5},
      {"AWG_VARSEL_TRIGGER_INDEX", 25},
      {"AWG_CNT_TRIGGER0_INDEX", 26},
      {"AWG_CNT_TRIGGER1_INDEX", 27},
      {"AWG_MAP_TRIGGER_INDEX", 28},
      {"VARSEL_DATA_RAW", dataTypeBase + 1},
      {"VARSEL_DATA_SYNCOR_REGISTER", dataTypeBase + 2},
      {"VARSEL_DATA_SYNCOR_DECODER", dataTypeBase + 3},
      {"QA_DATA_RAW", dataTypeBase + 4},
      {"QA_DATA_PROCESSED", dataTypeBase + 5},
      {"AWG_USERREG_SWEEP_COUNT0", 35},
      {"AWG_USERREG_SWEEP_COUNT1", 36},
      {"AWG_MONITOR_TRIGGER", 1 << 21},
      {"AWG_INTEGRATION_TRIGGER", 1 << 22},
      {"AWG_INTEGRATION_ARM", 1 << 23},
  };
  for (const auto& [name, value] : fixed) c.emplace_back(name, value);
  if (config.deviceType == varnQA) c.emplace_back("QA_INT_ALL", 1023);
  if (config.deviceType == briskQA) {
    c.emplace_back("QA_INT_ALL", 65535);
    c.emplace_back("QA_GEN_ALL", 65535);
  }
  c.emplace_back("DEVICE_SAMPLE_RATE", deviceSampleRate(config));
  return c;
}

bool isDeprecatedConstant(const std::string& name) {
  return name == "AWG_MONITOR_TRIGGER" || name == "AWG_INTEGRATION_TRIGGER" || name == "AWG_INTEGRATION_ARM";
}

void Resources::definePredefinedConstants(const PredefinedConstantsConfig& config) {
  for (const auto& [name, value] : predefinedConstants(config)) {
    declareConst(name, akNONE);
    writeConst(name, value, akNONE, false);
  }
}

}  // namespace qorvex::awg
