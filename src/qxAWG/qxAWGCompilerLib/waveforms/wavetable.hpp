#pragma once
// Every waveform of one compile run: file waveforms of the wave directory,
// computed ones, copies and fillers. Names them, finds them, hands out wave
// indices, sizes and places them in waveform memory, and describes them as
// the JSON wave index of the image.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/cached_parser.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace qorvex::awg {

class Wavetable {
public:
  using WaveformPtr = std::shared_ptr<Waveform>;
  using MessageCallback = std::function<void(const std::string&, int)>;
  enum Order : int { orderList = 0, orderIndex = 1, orderAddress = 2 };

  Wavetable(const DeviceConstants& constants, std::uint32_t memoryBase, std::uint64_t cacheSizeLimit,
            const std::filesystem::path& cacheDirectory);

  // Creation; each registers the waveform.
  WaveformPtr newFileWaveform(const std::string& name, const std::string& path, std::int32_t kind = Waveform::kindFile);
  WaveformPtr newFileWaveformWithSignal(const std::string& name, Signal signal, const std::string& path,
                                        std::int32_t kind = Waveform::kindFile);
  WaveformPtr newGeneratedWaveform(const std::string& name, Signal signal, const std::string& text,
                                   std::vector<Value> args);
  WaveformPtr newUniqueGeneratedWaveform(Signal signal, const std::string& baseName, std::vector<Value> args);
  WaveformPtr newEmptyWaveform(const std::string& baseName);
  WaveformPtr copyWaveform(const WaveformPtr& source);
  void registerWaveform(const WaveformPtr& waveform);
  // "__" base "_" scope "_" counter; the counter then advances.
  std::string uniqueName(const std::string& base);

  // Queries.
  WaveformPtr findWaveform(const std::string& name) const;
  bool hasWaveform(const std::string& name) const;
  // Throws 227 for an unknown name, 228 for a waveform without file or text.
  void checkWaveform(const std::string& name) const;
  // Checks, marks the waveform used, and returns its length.
  std::uint32_t waveformLength(const std::string& name);
  WaveformPtr findGeneratedWaveform(const std::string& text, const std::vector<Value>& args) const;

  void setUsedWaveforms(std::vector<WaveformPtr> list) { usedWaveforms_ = std::move(list); }
  const std::vector<WaveformPtr>& usedWaveforms() const { return usedWaveforms_; }
  const std::vector<WaveformPtr>& waveforms() const { return waveforms_; }
  void setMessageCallback(MessageCallback callback) { messageCallback_ = std::move(callback); }
  void setCancelCallback(CancelCallbackRef cancel) { cancel_ = std::move(cancel); }
  const CancelCallbackRef& cancelCallback() const { return cancel_; }
  void forEachWaveform(const std::function<void(const WaveformPtr&)>& function, int order) const;
  // Records size for key; true while the sum of all recorded sizes is below the cache size.
  bool reserveDioWaveform(const std::string& key, std::uint64_t size);
  std::string getJsonIndex(std::uint32_t sampleFormat) const;

  // Wave indices.
  void assignWaveIndex(const WaveformPtr& waveform, std::int32_t index);
  void assignWaveIndexImplicit();

  // Makes a file waveform's samples available (read on first need).
  void loadWaveform(const WaveformPtr& waveform);
  // Host bytes of the samples of every waveform registered so far, a
  // placeholder counted at its full length (it gets its zeros when read).
  std::uint64_t heldSampleBytes() const { return heldSampleBytes_; }

  // Sizing and allocation, called in this order after evaluation.
  void alignWaveformSizes();
  void assignWaveformAllocationSizes();
  void allocate(bool fifo, bool byIndex);

  std::uint32_t nextAddress() const { return nextAddress_; }
  std::uint32_t dataStart() const { return dataStart_; }
  // Where waveform data begins in memory once allocated (behind the header).
  std::uint32_t placementStart() const { return dataStart_; }
  const DeviceConstants& constants() const { return constants_; }
  CachedParser& parser() { return parser_; }
  std::ostringstream& messageStream() { return messages_; }

  // Part of generated names: the source line being compiled.
  std::int32_t scope = 0;

  // The names the compiler core and built-ins know these operations by.
  WaveformPtr loadTextWaveform(const std::string& name, const std::string& path) { return newFileWaveform(name, path); }
  WaveformPtr addLoadedSignal(const std::string& name, Signal signal, const std::string& path) {
    return newFileWaveformWithSignal(name, std::move(signal), path);
  }
  // A raw sample-word file, read on first need like a text file.
  WaveformPtr addRawWaveform(const std::string& name, const std::string& path) {
    auto w = newFileWaveform(name, path);
    w->file->rawWords = true;
    return w;
  }
  WaveformPtr newWaveform(const std::string& baseName) { return newEmptyWaveform(baseName); }
  WaveformPtr cloneWaveform(const WaveformPtr& source) { return copyWaveform(source); }
  WaveformPtr findGenerated(const std::string& text, const std::vector<Value>& args) const {
    return findGeneratedWaveform(text, args);
  }
  WaveformPtr addGenerated(Signal signal, const std::string& text, std::vector<Value> args) {
    return newUniqueGeneratedWaveform(std::move(signal), text, std::move(args));
  }
  void assignIndex(const WaveformPtr& waveform, std::int32_t index) { assignWaveIndex(waveform, index); }
  void setCurrentLine(std::int32_t line) { scope = line; }

private:
  void reserveIndex(std::int32_t index);
  void holdSamples(const Signal& signal);
  bool cancelled() const;
  void requireMarked(const Waveform& waveform) const;
  void allocateWaveforms(bool byIndex);
  void allocateWaveformsForFifo();

  const DeviceConstants& constants_;
  std::uint32_t nextAddress_;
  std::uint32_t dataStart_;
  std::uint32_t reserved_ = 0;
  std::uint64_t heldSampleBytes_ = 0;
  std::vector<WaveformPtr> waveforms_;
  std::vector<WaveformPtr> usedWaveforms_;
  std::unordered_map<std::string, std::size_t> byName_;
  // Positions of computed waveforms by the text they were registered with and
  // their arguments (generatedKey), so that a reuse lookup looks only at
  // calls that can be equal, not at every call of the same function.
  std::unordered_map<std::string, std::vector<std::size_t>> generatedByText_;
  std::ostringstream messages_;
  CachedParser parser_;
  std::map<std::string, std::uint64_t> dioSizes_;
  MessageCallback messageCallback_;
  CancelCallbackRef cancel_;
  std::uint32_t nameCounter_ = 0;
  struct Indices {
    std::uint64_t limit = 0;
    std::set<std::int32_t> taken;
    std::int32_t next = 0;
  } indices_;
};

}  // namespace qorvex::awg
