// The JSON wave index of the image: every used waveform of non-zero length
// in wave-index order, every value a string, as a property-tree writer
// writes it.
#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace qorvex::awg {

std::string Wavetable::getJsonIndex(std::uint32_t /*sampleFormat*/) const {
  namespace pt = boost::property_tree;
  pt::ptree list;
  forEachWaveform(
      [&list](const WaveformPtr& w) {
        if (!w->used || w->signal.length == 0) return;
        const unsigned bits = markerBitCount(w->signal.markerBits);
        std::string markerBits;
        for (std::uint16_t c = 0; c < w->signal.channels; ++c) markerBits += (c ? ";" : "") + std::to_string(bits);
        pt::ptree entry;
        // push_back, not put: a '.' in a name is no path separator.
        const auto add = [&entry](const char* key, const std::string& value) { entry.push_back({key, pt::ptree(value)}); };
        add("name", w->name);
        add("filename", w->file ? w->file->path : std::string());
        add("function", w->function);
        add("channels", std::to_string(w->signal.channels));
        add("marker_bits", markerBits);
        add("length", std::to_string(w->signal.length));
        add("timestamp", "0000000000000000");
        add("play_config", std::to_string(w->playConfig));
        list.push_back({"", entry});
      },
      orderIndex);
  pt::ptree root;
  root.add_child("waveforms", list);
  std::ostringstream out;
  pt::write_json(out, root, false);
  return out.str();
}

}  // namespace qorvex::awg
