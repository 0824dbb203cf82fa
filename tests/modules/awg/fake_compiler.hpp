#pragma once
// A stand-in for the sequencer compiler: records what it was asked and
// writes a small but real ELF image (".text" and ".version_bin") whose
// minimum bitstream revision and length the test chooses.
#include "modules/awg/awg_compiler_run.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"
#include "utils/exception/qx_exception.hpp"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qorvex::test {

struct FakeCompilerLog {
  std::mutex mutex;
  std::vector<AwgCompileSettings> runs;
  std::vector<std::vector<std::string>> wavePaths;
  std::vector<std::string> sources;  // "string:<text>" or "file:<path>"
  std::vector<std::string> elfNames;  // file written, or file name handed to the stream writer
};

struct FakeCompilerBehaviour {
  std::uint32_t minimumRevision = 0;   // 0: a version record without revision
  std::size_t extraBytes = 0;          // appended to the image (4k + 2 needs 2)
  std::string messages;                // warnings of a successful run
  std::string error;                   // non-empty: compiling throws with this message
  // Called inside compileString/compileFile; may block to let a test interrupt.
  std::function<void(const AwgCancelCheck&)> whileCompiling;
};

inline std::vector<std::uint8_t> fakeElfImage(std::uint32_t minimumRevision, std::size_t extraBytes, const std::string& name) {
  awg::ElfWriter writer(2);
  writer.addText({0x12345678u, 0x9abcdef0u, static_cast<std::uint32_t>(name.size())});
  const std::uint32_t version[4] = {0x00010203u, 0x54534554u /* "TEST" */, minimumRevision, 0};
  writer.addSection(".version_bin", version, sizeof(version));
  auto image = *writer.image();
  image.resize(image.size() + extraBytes, 0);
  return image;
}

class FakeCompilerRun final : public AwgCompilerRun {
public:
  FakeCompilerRun(std::shared_ptr<FakeCompilerLog> log, FakeCompilerBehaviour behaviour, AwgCancelCheck cancel)
      : log_(std::move(log)), behaviour_(std::move(behaviour)), cancel_(std::move(cancel)) {}

  void setWaveformPaths(const std::vector<std::string>& paths) override {
    std::lock_guard lock(log_->mutex);
    log_->wavePaths.push_back(paths);
  }
  void compileString(const std::string& source) override { run("string:" + source); }
  void compileFile(const std::string& path) override { run("file:" + path); }
  void writeElfFile(const std::string& path) override {
    record(path);
    const auto image = fakeElfImage(behaviour_.minimumRevision, behaviour_.extraBytes, path);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
  }
  void writeElf(std::ostream& stream, const std::string& fileName) override {
    record(fileName);
    const auto image = fakeElfImage(behaviour_.minimumRevision, behaviour_.extraBytes, fileName);
    stream.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  std::string getMessages() override { return messages_; }

private:
  void record(const std::string& name) {
    std::lock_guard lock(log_->mutex);
    log_->elfNames.push_back(name);
  }
  void run(const std::string& what) {
    {
      std::lock_guard lock(log_->mutex);
      log_->sources.push_back(what);
    }
    if (behaviour_.whileCompiling) behaviour_.whileCompiling(cancel_);
    if (!behaviour_.error.empty()) {
      messages_ = "Compiler Error (line: 1): " + behaviour_.error;
      QX_THROW(QXAWGCompilerException(behaviour_.error));
    }
    messages_ = behaviour_.messages;
  }

  std::shared_ptr<FakeCompilerLog> log_;
  FakeCompilerBehaviour behaviour_;
  AwgCancelCheck cancel_;
  std::string messages_;
};

inline AwgCompilerMaker fakeCompilerMaker(std::shared_ptr<FakeCompilerLog> log, FakeCompilerBehaviour behaviour) {
  return [log, behaviour](const AwgCompileSettings& settings, AwgCancelCheck cancel) -> std::unique_ptr<AwgCompilerRun> {
    {
      std::lock_guard lock(log->mutex);
      log->runs.push_back(settings);
    }
    return std::make_unique<FakeCompilerRun>(log, behaviour, std::move(cancel));
  };
}

}  // namespace qorvex::test
