#pragma once
// One waveform of a compile run: its samples, where it lives in waveform
// memory, how it is played, and the flags the planner and the allocation
// set. The wavetable creates and owns them (shared).
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg {

class Waveform {
public:
  enum Kind : std::int32_t { kindFile = 0, kindComputed = 2 };

  // The source file of a file waveform.
  struct File {
    explicit File(std::string path_) : path(std::move(path_)) {}
    std::string path;
    std::uint32_t format = 0;
    std::uint32_t columnPerChannel = 1;
    std::uint32_t integerCells = 1;
    // A ".bin"/".wave" file of raw sample words, not a text table.
    bool rawWords = false;
    std::vector<std::uint32_t> digest;  // SHA-1, empty until taken
    // The first line holding an amplitude beyond full scale (played limited
    // to +-1.0), or 0; set by each read of the file.
    std::uint64_t lineBeyondFullScale = 0;
    // Why the channels are not what the first data line's values suggest
    // (a warning's text), or empty; set by each read of the file.
    std::string layoutNote;
  };

  Waveform(const DeviceConstants& constants, std::string name, std::int32_t kind);

  std::string name;
  std::int32_t kind;
  std::string function;
  std::shared_ptr<File> file;
  bool used = false;
  std::uint8_t loadFlags = 0;  // bit 0: needs a load
  std::uint32_t address = 0;
  std::string text;
  std::vector<Value> args;
  std::vector<std::uint32_t> extra;
  std::int32_t counter = 1;
  bool detached = false;
  bool locked = false;
  bool duplicateName = false;
  std::uint32_t playConfig = 0;
  std::uint32_t alignment;
  std::uint32_t allocSize = 0;
  bool fixed = false;
  bool inCache = false;
  std::int32_t scope = 0;
  std::int32_t index = -1;
  std::uint32_t minLength;
  const DeviceConstants& constants;
  Signal signal;

  std::uint64_t length() const { return signal.length; }
};

}  // namespace qorvex::awg
