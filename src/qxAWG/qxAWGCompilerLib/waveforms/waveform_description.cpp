#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_description.hpp"

#include <cstdio>

namespace qorvex::awg {

namespace {

// Longest description a message carries; nested waves (w = w + w, again and
// again) could otherwise describe to an exponential length.
constexpr std::size_t maxDescription = 160;

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isMadeUpName(const std::string& name) { return name.size() > 2 && name[0] == '_' && name[1] == '_'; }

// "__" base "_" scope "_" counter gives base.
std::string baseOfMadeUpName(const std::string& name) {
  std::string base = name.substr(2);
  for (int i = 0; i < 2; ++i) {
    const auto cut = base.rfind('_');
    if (cut == std::string::npos) break;
    base.resize(cut);
  }
  return base;
}

void describeInto(const Wavetable& wavetable, const Waveform& waveform, std::string& out);

void describeArgument(const Wavetable& wavetable, const Value& value, std::string& out) {
  if (value.tag() == tagSTRING) {
    const std::string text = value.toString();
    if (const auto w = wavetable.findWaveform(text)) {
      describeInto(wavetable, *w, out);
      return;
    }
    out += "\"" + text + "\"";
    return;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%g", value.toDouble());
  out += number;
}

void describeInto(const Wavetable& wavetable, const Waveform& waveform, std::string& out) {
  if (out.size() > maxDescription) return;
  if (waveform.kind != Waveform::kindComputed || !isMadeUpName(waveform.name)) {
    out += waveform.name;
  } else if (!waveform.function.empty()) {
    out += waveform.function;
  } else if (!waveform.text.empty()) {
    out += waveform.text + "(";
    for (std::size_t i = 0; i < waveform.args.size() && out.size() <= maxDescription; ++i) {
      if (i > 0) out += ", ";
      describeArgument(wavetable, waveform.args[i], out);
    }
    out += ")";
  } else {
    out += baseOfMadeUpName(waveform.name);
  }
}

}  // namespace

std::string describeWaveform(const Wavetable& wavetable, const Waveform& waveform) {
  std::string out;
  describeInto(wavetable, waveform, out);
  if (out.size() > maxDescription) out = out.substr(0, maxDescription) + "...";
  return out;
}

std::string describeWaveformNames(const Wavetable& wavetable, const std::string& text) {
  if (text.find("__") == std::string::npos) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool starts = text.compare(i, 2, "__") == 0 && (i == 0 || !isNameCharacter(text[i - 1]));
    if (!starts) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isNameCharacter(text[end])) ++end;
    const std::string name = text.substr(i, end - i);
    const auto waveform = wavetable.findWaveform(name);
    out += waveform && waveform->kind == Waveform::kindComputed ? describeWaveform(wavetable, *waveform) : name;
    i = end;
  }
  return out;
}

}  // namespace qorvex::awg
