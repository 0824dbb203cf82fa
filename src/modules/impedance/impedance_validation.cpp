#include "modules/impedance/impedance_validation.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/xml_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace qorvex {

namespace {

constexpr const char* ohm = "&#8486;";

// The texts carry character references ("&#8486;"); users read characters.
std::string readable(std::string text) {
  decodeNumericEntities(text);
  return text;
}

void report(ImpedanceMessages& messages, const std::string& text) {
  const std::string shown = readable(text);
  QX_LOG(status) << shown;
  messages.add(0, shown);
}

// printf-style text of `value` scaled to its SI prefix, followed by prefix and unit.
std::string scaled(const char* format, double value, const std::string& unit) {
  const SiPrefix si = formatWithSiPrefix(value, unit);
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, value * si.scale, (si.prefix + unit).c_str());
  return buffer;
}

}  // namespace

bool checkLoadValues(std::uint32_t effectiveMode, bool highImpedanceLoad, bool currentInputAux, const LoadPairs& loads,
                     ImpedanceMessages& messages) {
  if (effectiveMode != 8 && !highImpedanceLoad) return true;
  if (highImpedanceLoad && (effectiveMode & 4U) != 0 && !currentInputAux) {
    if (loads[3].r >= 98000.0) return true;
    report(messages, "Second load is too small. Please use a resistor >= 100k&#8486; for second load.");
    return false;
  }
  if (loads[0].c > 1e-10 || loads[1].c > 1e-10 || loads[2].c > 1e-10) return true;
  bool ok = true;
  for (int n = 0; n < 3; ++n) {
    const double r = loads[static_cast<std::size_t>(n)].r;
    if (r < 0.1) {
      report(messages, "Load R" + std::to_string(n + 1) + " is too close to the Short. Please set it above 100m&#8486;.");
      ok = false;
    }
    if (r > 1e8) {
      report(messages, "Load R" + std::to_string(n + 1) + " is too close to the Open. Please set it below 100M&#8486;.");
      ok = false;
    }
  }
  const double r1 = loads[0].r;
  const double r2 = loads[1].r;
  const double r3 = loads[2].r;
  const auto close = [](double a, double b) { return 0.1 < a / b && a / b < 10.0; };
  if (r2 > 0.0 && close(r1, r2)) {
    report(messages, "Load values R1 and R2 are too close to each other.");
    ok = false;
  }
  if (!(r3 > 0.0)) return ok;
  if (close(r1, r3)) {
    report(messages, "Load values R1 and R3 are too close to each other.");
    ok = false;
  }
  if (close(r2, r3)) {
    report(messages, "Load values R2 and R3 are too close to each other.");
    return false;
  }
  return ok;
}

bool checkFrequencyRange(double start, double stop, double maxFrequency, ImpedanceMessages& messages) {
  // A range of 0 Hz, or one beyond the device, would be clamped into a sweep
  // at no frequency of use, whose compensation is then transferred as valid.
  char text[256];
  if (!(std::isfinite(start) && std::isfinite(stop) && start > 0.0 && stop > start)) {
    std::snprintf(text, sizeof text,
                  "No frequency range to compensate: freq/start %g Hz to freq/stop %g Hz. Set freq/start above 0 Hz "
                  "and freq/stop above freq/start.",
                  start, stop);
    report(messages, text);
    return false;
  }
  if (start >= maxFrequency) {
    const SiPrefix si = formatWithSiPrefix(maxFrequency, "Hz");
    std::snprintf(text, sizeof text,
                  "No frequency range to compensate: freq/start %g Hz lies at or above the device's highest "
                  "frequency of %0.0f %sHz. Set it below.",
                  start, maxFrequency * si.scale, si.prefix.c_str());
    report(messages, text);
    return false;
  }
  return true;
}

void validateTrace(const std::vector<double>& grid, const std::vector<double>& realz, const std::vector<double>& imagz,
                   std::complex<double> reference, const std::vector<std::int64_t>& flags, bool twoTerminal,
                   bool check, const TraceValidationContext& context, ImpedanceMessages& messages) {
  const double r = reference.real();
  const double x = reference.imag();
  if (x >= 1e-11) return;
  const double offset = twoTerminal && context.effectiveMode == 16 ? 100.0 : 0.0;
  bool underflow = false;
  const bool parallel = r > 100.0;
  double fc = 2000.0;
  if (parallel && r != 0.0) fc = std::max(2000.0, 1.0 / (r * 2.0 * std::numbers::pi * 1e-11));
  double sumR = 0.0;
  double sumX = 0.0;
  std::size_t nR = 0;
  std::size_t nX = 0;
  std::size_t nLow = 0;  // points below the corner that the estimate should use
  const std::size_t n = std::min({grid.size(), realz.size(), imagz.size()});
  for (std::size_t j = 0; j < n; ++j) {
    const double f = grid[j];
    const double re = realz[j];
    const double im = imagz[j];
    if (f < fc) {
      if (f >= 100000.0) continue;
      // Points whose value is missing count, ones with no resistive part do not.
      if (!parallel || !std::isfinite(re) || std::abs(re) >= 1e-12) ++nLow;
      if (parallel) {
        if (std::abs(re) >= 1e-12) {
          sumR += (re * re + im * im) / std::abs(re);
          ++nR;
        }
        const std::int64_t flag = j < flags.size() ? flags[j] : 0;
        if ((flag & 0x40) != 0 || (flag & 0x1000000) != 0) underflow = true;
      } else {
        sumR += re;
        ++nR;
      }
    } else if (f < 10.0 * fc) {
      if (parallel && im < 0.0) {
        sumX += -im / ((re * re + im * im) * 2.0 * std::numbers::pi * f);
        ++nX;
      } else if (!parallel && im > 0.0) {
        sumX += im / (2.0 * std::numbers::pi * f);
        ++nX;
      }
    } else {
      break;
    }
  }
  const double h = nR > 0 ? sumR / static_cast<double>(nR) : std::nan("");
  const double estimateX = nX > 0 ? sumX / static_cast<double>(nX) : std::nan("");
  std::string text;
  if (context.effectiveMode == 16) text = std::string(twoTerminal ? "2T" : "4T") + " measurement ";
  else text = "Measurement ";
  const char* rName = parallel ? "Rp" : "Rs";
  text += nR > 0 ? scaled((std::string(rName) + " = %0.2f %s, ").c_str(), h, ohm) : std::string(rName) + " = NaN ";
  text += scaled("(target %0.0f %s), ", r, ohm);
  if (parallel) text += nX > 0 ? scaled("Cp = %0.3f %s", estimateX, "F") : std::string("Cp = NaN");
  else text += nX > 0 ? scaled("Ls = %0.3f %s", estimateX, "H") : std::string("Ls = NaN");
  if (context.effectiveMode == 16) {
    text += scaled(", (%0.2f%s / ", context.lastCurrentRange, "A");
    text += scaled("%0.2f%s).", context.lastVoltageRange, "V");
  }
  report(messages, text);
  if (!check || nLow == 0) return;
  // A missing column makes the estimate NaN, which every comparison below would let through.
  if (nR == 0 || !std::isfinite(h)) {
    if (underflow) QX_THROW(QXException("Detected a voltage underflow indicating an open terminal on the DUT.Often "
                                        "observed if a 4T carrier is used for open calibration by mistake."));
    QX_THROW(QXException("Measurement value is not a number."));
  }
  if (underflow)
    QX_THROW(QXException("Detected a voltage underflow indicating an open terminal on the DUT.Often observed if a 4T "
                         "carrier is used for open calibration by mistake."));
  if (context.effectiveMode == 8 || context.step == 2 || context.step == 3) {
    if (h > (offset + r) * 1.05 || h < (offset + r) * 0.95)
      QX_THROW(QXException(readable(std::string("Measurement value out of tolerance. ") +
                                    (r < 1000.0 ? "Try to use a calibration resistor > 1k&#8486;." : ""))));
  } else if (r > 1e6) {
    if (h < 950000.0) QX_THROW(QXException("Too small measurement value during calibration."));
  } else if (h > (offset + 10.0) * 1.05) {
    QX_THROW(QXException("Too big measurement value during calibration."));
  }
}

}  // namespace qorvex
