#include "modules/impedance/impedance_range_settings.hpp"

namespace qorvex {

ImpedanceRangeSetting::ImpedanceRangeSetting(float voltageRange, float currentRange)
    : voltageRange(voltageRange), currentRange(currentRange), inputRange(currentRange) {}

ImpedanceRangeSetting::ImpedanceRangeSetting(float voltageRange, float currentRange, std::int64_t currentGain,
                                             std::int64_t voltageGain)
    : voltageRange(voltageRange),
      currentRange(currentRange),
      inputRange(static_cast<float>(currentGain * voltageGain) * currentRange),
      currentGain(currentGain),
      voltageGain(voltageGain) {}

namespace {

void mirrorTwoTerminal(RangeSettings& table) {
  for (auto& s : table) {
    s.shortRule2T = s.shortRule4T;
    s.openRule2T = s.openRule4T;
    s.loadRule2T = s.loadRule4T;
    s.loadStep2T = s.loadStep4T;
  }
}

struct TolmRow {
  float voltageRange;
  float currentRange;
  std::int64_t currentGain;
  std::int64_t voltageGain;
  CalcRule shortRule;
  CalcRule loadRule;
};

struct PellRow {
  float voltageRange;
  float currentRange;
  CalcRule shortRule4T;
  CalcRule loadRule4T;
  CalcRule shortRule2T;
  CalcRule loadRule2T;
  std::uint64_t loadStep4T;
  std::uint64_t loadStep2T;
};

}  // namespace

FamilyRangeTables tolmRangeTables() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& rows = *new std::vector<TolmRow>{
      {1.5F, 0.01F, 100, 1, {}, {}},
      {1.0F, 0.01F, 100, 1, {}, {}},
      {0.3F, 0.01F, 100, 1, {}, {1, 6, 5}},
      {0.05F, 0.01F, 100, 1, {}, {1, 7, 5}},
      {1.5F, 0.001F, 1000, 1, {}, {}},
      {1.0F, 0.001F, 1000, 1, {}, {}},
      {0.3F, 0.001F, 1000, 1, {}, {}},
      {0.05F, 0.001F, 1000, 1, {}, {}},
      {1.5F, 1e-4F, 1000, 1, {10, 4, 6}, {10, 4, 6}},
      {1.0F, 1e-4F, 1000, 1, {10, 5, 6}, {10, 5, 6}},
      {0.3F, 1e-4F, 1000, 1, {}, {}},
      {0.05F, 1e-4F, 1000, 1, {}, {}},
      {1.5F, 1e-5F, 1000, 10, {15, 4, 7}, {15, 4, 7}},
      {1.0F, 1e-5F, 1000, 10, {15, 5, 7}, {15, 5, 7}},
      {0.3F, 1e-5F, 1000, 10, {15, 10, 11}, {15, 10, 11}},
      {0.05F, 1e-5F, 1000, 10, {}, {}},
  };
  FamilyRangeTables t;
  for (const auto& r : rows) {
    t.internal.emplace_back(r.voltageRange, r.currentRange, r.currentGain, r.voltageGain);
    t.internal.back().shortRule4T = r.shortRule;
    t.internal.back().loadRule4T = r.loadRule;
  }
  t.user.emplace_back(1.0F, 0.01F, 100, 1);
  mirrorTwoTerminal(t.internal);
  mirrorTwoTerminal(t.user);
  return t;
}

FamilyRangeTables pellRangeTables() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& rows = *new std::vector<PellRow>{
      {3.0F, 0.01F, {}, {}, {}, {}, 2, 2},
      {1.0F, 0.01F, {}, {}, {0}, {0}, 2, 2},
      {0.3F, 0.01F, {}, {}, {0}, {0}, 2, 2},
      {0.1F, 0.01F, {}, {2, 15, 14}, {0}, {0}, 2, 2},
      {0.03F, 0.01F, {}, {2, 16, 14}, {0}, {0}, 2, 2},
      {0.01F, 0.01F, {}, {2, 17, 14}, {0}, {0}, 2, 2},
      {3.0F, 0.001F, {10, 0, 4}, {}, {}, {}, 2, 2},
      {1.0F, 0.001F, {10, 1, 4}, {}, {6}, {6}, 2, 2},
      {0.3F, 0.001F, {10, 2, 4}, {}, {6}, {6}, 2, 2},
      {0.1F, 0.001F, {10, 3, 4}, {8, 15, 14}, {6}, {6}, 2, 2},
      {0.03F, 0.001F, {}, {8, 16, 14}, {6}, {6}, 2, 2},
      {0.01F, 0.001F, {}, {8, 17, 14}, {6}, {6}, 2, 2},
      {3.0F, 1e-4F, {17, 0, 5}, {}, {}, {}, 2, 2},
      {1.0F, 1e-4F, {17, 1, 5}, {}, {12}, {12}, 2, 2},
      {0.3F, 1e-4F, {17, 2, 5}, {}, {12}, {12}, 2, 2},
      {0.1F, 1e-4F, {17, 3, 5}, {}, {12}, {12}, 2, 2},
      {0.03F, 1e-4F, {17, 4, 5}, {}, {12}, {12}, 2, 2},
      {0.01F, 1e-4F, {}, {}, {12}, {12}, 2, 2},
      {3.0F, 1e-5F, {12}, {20, 12, 14}, {12}, {}, 2, 3},
      {1.0F, 1e-5F, {13}, {20, 13, 14}, {12}, {18}, 2, 3},
      {0.3F, 1e-5F, {14}, {}, {12}, {18}, 2, 3},
      {0.1F, 1e-5F, {15}, {22, 15, 16}, {12}, {18}, 2, 3},
      {0.03F, 1e-5F, {16}, {}, {12}, {18}, 2, 3},
      {0.01F, 1e-5F, {17}, {22, 17, 16}, {12}, {18}, 2, 3},
      {3.0F, 1e-6F, {12}, {}, {12}, {}, 3, 3},
      {1.0F, 1e-6F, {13}, {}, {12}, {24}, 3, 3},
      {0.3F, 1e-6F, {14}, {}, {12}, {24}, 3, 3},
      {0.1F, 1e-6F, {15}, {}, {12}, {24}, 3, 3},
      {0.03F, 1e-6F, {16}, {}, {12}, {24}, 3, 3},
      {0.01F, 1e-6F, {17}, {}, {12}, {24}, 3, 3},
      {3.0F, 1e-7F, {12}, {33, 24, 27}, {12}, {}, 3, 3},
      {1.0F, 1e-7F, {13}, {33, 25, 27}, {12}, {30}, 3, 3},
      {0.3F, 1e-7F, {14}, {33, 26, 27}, {12}, {30}, 3, 3},
      {0.1F, 1e-7F, {15}, {}, {12}, {30}, 3, 3},
      {0.03F, 1e-7F, {16}, {33, 28, 27}, {12}, {30}, 3, 3},
      {0.01F, 1e-7F, {17}, {33, 29, 27}, {12}, {30}, 3, 3},
  };
  FamilyRangeTables t;
  for (const auto& r : rows) {
    auto& s = t.internal.emplace_back(r.voltageRange, r.currentRange);
    s.shortRule4T = r.shortRule4T;
    s.loadRule4T = r.loadRule4T;
    s.shortRule2T = r.shortRule2T;
    s.loadRule2T = r.loadRule2T;
    s.loadStep4T = r.loadStep4T;
    s.loadStep2T = r.loadStep2T;
  }
  t.user.emplace_back(3.0F, 0.01F);
  for (const float range : {1e-4F, 1e-6F}) {
    auto& s = t.user.emplace_back(3.0F, range);
    s.shortRule4T = {0};
    s.openRule4T = {0};
  }
  bool first = true;
  for (const float range : {0.01F, 0.001F, 1e-4F, 1e-5F, 1e-6F, 1e-7F}) {
    auto& s = t.highImpedance.emplace_back(3.0F, range);
    if (!first) {
      s.shortRule4T = {0};
      s.openRule4T = {0};
    }
    if (range < 5e-6F) s.loadStep4T = 3;
    first = false;
  }
  return t;
}

const RangeSettings& selectRangeSettings(const FamilyRangeTables& tables, std::uint32_t effectiveMode,
                                         bool highImpedanceLoad, bool currentInputAux) {
  if (highImpedanceLoad && (effectiveMode & 4U) != 0 && !currentInputAux) return tables.highImpedance;
  if (effectiveMode == 16) return tables.internal;
  return tables.user;
}

}  // namespace qorvex
