#pragma once
// The registry of one compile run's waveforms: names, wave indices, memory
// placement and the JSON wave index. The driver creates it and shares it
// with the compiler, the built-ins and the waveform functions.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qorvex::awg {

class Wavetable {
public:
  using MessageCallback = std::function<void(const std::string& text, std::int32_t line)>;
  using WaveformPtr = std::shared_ptr<Waveform>;
  enum Order : std::int32_t { orderList = 0, orderIndex = 1, orderAddress = 2 };

  Wavetable(const DeviceConstants& constants, std::uint32_t memoryBase, std::uint64_t cacheSizeLimit,
            const std::filesystem::path& cacheDirectory);

  void setCancelCallback(CancelCallbackRef callback);
  void setMessageCallback(MessageCallback callback);
  // The line of the node being evaluated; part of the names of declared waveforms.
  void setCurrentLine(std::int32_t line);

  // A ".csv"/".txt" waveform file registered under name, read on first need.
  void loadTextWaveform(const std::string& name, const std::string& path);
  // A waveform read from a raw file by the driver.
  WaveformPtr addLoadedSignal(const std::string& name, Signal signal, const std::string& path);

  WaveformPtr findWaveform(const std::string& name) const;
  bool hasWaveform(const std::string& name) const;
  // Marks the waveform used; 227 when missing, 228 without data (WavetableException).
  std::uint32_t waveformLength(const std::string& name);
  void checkWaveform(const std::string& name);
  // An empty waveform "__" + name + "_" + line + "_" + running count.
  WaveformPtr newWaveform(const std::string& name);
  WaveformPtr cloneWaveform(const WaveformPtr& waveform);
  void assignIndex(const WaveformPtr& waveform, std::int32_t index);

  // The waveform-memory steps of the compile pipeline, in this order.
  void setUsedWaveforms(std::vector<WaveformPtr> used);
  void assignWaveIndexImplicit();
  void alignWaveformSizes();
  void assignWaveformAllocationSizes();
  void allocate(bool first, bool mappedPlacement);

  // Each used waveform; order 1 by wave index, 2 by address (stable).
  void forEachWaveform(const std::function<void(const WaveformPtr&)>& function, std::int32_t order) const;
  std::string getJsonIndex(SampleFormat sampleFormat) const;
  // Where waveform data begins in memory once allocated.
  std::uint32_t placementStart() const;
  // Every registered waveform, in registration order.
  const std::vector<WaveformPtr>& waveforms() const;

private:
  const DeviceConstants& constants_;
  std::uint32_t placementStart_;
  std::vector<WaveformPtr> waveforms_;
  std::vector<WaveformPtr> used_;
  std::unordered_map<std::string, std::size_t> byName_;
  MessageCallback messageCallback_;
  CancelCallbackRef cancel_;
  std::int32_t line_ = 0;
  std::uint32_t nameCounter_ = 0;
};

}  // namespace qorvex::awg
