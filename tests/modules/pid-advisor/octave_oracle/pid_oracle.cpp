// Prints, as Octave assignments, the PID loop model's blocks and the results
// of advise followed by the response calculation, for each case read from
// stdin ("case <device type> <dut source> <input> <output> <tf input>
// <tf output>").
#include "modules/pid-advisor/pid_fit_problem.hpp"
#include "modules/pid-advisor/pid_model.hpp"
#include "modules/pid-advisor/pid_response.hpp"

#include "support/octave_text.hpp"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qorvex;

std::string number(double v) { return test::octaveNumber(v); }
std::string list(const std::vector<double>& v) { return test::octaveList(v); }

void evaluate(const std::string& type, std::int64_t source, std::int64_t input, std::int64_t output,
              std::int64_t tfIn, std::int64_t tfOut, int index) {
  PidDeviceProfile profile;
  setDeviceType(profile, type);
  PidAdvisorSettings s;
  s.dutSource = source;
  s.inputIndex = input;
  s.outputIndex = output;
  s.targetBandwidth = 1000.0;
  s.dutBandwidth = 5000.0;
  if (usesAutomaticDemodBandwidth(s)) s.demodTimeConstant = automaticDemodTimeConstant(s);
  s.rate = adviseRate(profile, s.targetBandwidth, false);
  const auto fit = fitPidGains(profile, s, nullptr, true, nullptr);
  s.p = fit.values.at(0);
  s.i = fit.values.at(1);
  s.tfInput = tfIn;
  s.tfOutput = tfOut;
  const PidModel model(profile, s);
  const PidResponse r = calculatePidResponse(profile, s, nullptr);

  const std::string c = "ours{" + std::to_string(index) + "}";
  std::cout << c << " = struct();\n"
            << c << ".name = '" << type << " source " << source << " in " << input << " out " << output << " path "
            << tfIn << "-" << tfOut << "';\n"
            << c << ".source = " << source << "; " << c << ".tfIn = " << tfIn << "; " << c << ".tfOut = " << tfOut
            << "; " << c << ".target = " << number(s.targetBandwidth) << ";\n";
  std::cout << c << ".blocks = {";
  for (std::size_t b = 0; b < 5; ++b) {
    const auto& tf = model.block(b);
    std::cout << "{" << list(tf.numerator) << ", " << list(tf.denominator) << ", " << number(tf.properties.delay)
              << "}" << (b < 4 ? ", " : "");
  }
  std::cout << "};\n";
  std::cout << c << ".totalTc = " << number(model.totalTimeConstant()) << ";\n"
            << c << ".bw = " << number(r.bandwidth) << "; " << c << ".pm = " << number(r.phaseMargin) << "; " << c
            << ".pmfreq = " << number(r.phaseMarginFrequency) << "; " << c << ".stable = " << r.stable << "; "
            << c << ".threshold = " << number(r.phaseMarginThreshold) << ";\n";
  std::vector<double> re, im, t, y;
  for (const auto& z : r.frequencyResponse) re.push_back(z.real()), im.push_back(z.imag());
  for (const auto& [time, value] : r.stepResponse) t.push_back(time), y.push_back(value);
  std::cout << c << ".f = " << list(r.frequencies) << ";\n"
            << c << ".re = " << list(re) << ";\n"
            << c << ".im = " << list(im) << ";\n"
            << c << ".t = " << list(t) << ";\n"
            << c << ".y = " << list(y) << ";\n";
}

}  // namespace

int main() {
  std::string line;
  int index = 0;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word, type;
    std::int64_t source = 0, input = 0, output = 0, tfIn = 1, tfOut = 1;
    if (!(in >> word >> type >> source >> input >> output >> tfIn >> tfOut) || word != "case") continue;
    evaluate(type, source, input, output, tfIn, tfOut, ++index);
  }
  return 0;
}
