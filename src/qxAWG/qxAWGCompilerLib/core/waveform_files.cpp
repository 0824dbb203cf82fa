// AWGCompilerImpl::loadWaveformFiles: the waveform files of a run, from
// files and directory trees, registered in the wavetable before the compile;
// each is read only when the program first uses it.
// Missing inputs are warnings of the compile that follows.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/core/wave_inputs.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/filesystem.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qorvex::awg {
namespace fs = std::filesystem;
namespace {

// Files of one input: a directory tree without the cache directory's own
// files, or the input itself. Missing inputs and unreadable trees warn. An
// entry that cannot be examined (a link loop) is skipped with a warning that
// names it: the rest of the folder's waves are still found.
void collectFiles(const std::string& input, const fs::path& cacheDirectory, std::vector<fs::path>& files,
                  std::vector<std::string>& warnings) {
  std::error_code ignored;
  const bool haveCache = !cacheDirectory.empty() && fs::exists(cacheDirectory, ignored);
  try {
    const fs::path path(input);
    if (fs::is_directory(path)) {
      // Boost's walk: the standard library's ends the process when it runs
      // out of memory, where this one throws.
      namespace bfs = boost::filesystem;
      for (bfs::recursive_directory_iterator it{bfs::path(path.native())}, end; it != end; ++it) {
        boost::system::error_code ec;
        const bool regular = bfs::is_regular_file(it->path(), ec);
        if (ec) {
          warnings.push_back(formatNamedMessage("wavefolder.entry", it->path().string(), ec.message()));
          continue;
        }
        if (!regular) continue;
        const fs::path file(it->path().native());
        if (haveCache && fs::equivalent(file.parent_path(), cacheDirectory, ignored)) continue;
        files.push_back(file);
      }
    } else if (!fs::exists(path)) {
      warnings.push_back(missingWaveInputWarning(input));
    } else {
      files.push_back(path);
    }
  } catch (const fs::filesystem_error&) {
    warnings.push_back(formatMessageArgs(111, input));
  } catch (const boost::filesystem::filesystem_error&) {
    warnings.push_back(formatMessageArgs(111, input));
  }
}

}  // namespace

std::string missingWaveInputWarning(const std::string& input) {
  const auto extension = fs::path(input).extension().string();
  bool file = false;
  for (const char* known : {".csv", ".txt", ".bin", ".wave", ".bin16", ".wave16"}) file = file || extension == known;
  return std::string(file ? "wave file '" : "wave folder '") + input + "' does not exist";
}

void AWGCompilerImpl::loadWaveformFiles(const std::vector<std::string>& inputs) {
  waveInputs_.insert(waveInputs_.end(), inputs.begin(), inputs.end());
  std::vector<fs::path> files;
  for (const auto& input : inputs) collectFiles(input, config_.cacheDirectory, files, waveInputWarnings_);

  for (const auto& file : files) {
    if (cancelRequested(cancelCallback_)) return;
    const auto name = file.stem().string();
    const auto extension = file.extension().string();
    if (extension == ".csv" || extension == ".txt") {
      wavetable_->loadTextWaveform(name, file.string());
    } else if (extension == ".bin" || extension == ".wave") {
      wavetable_->addRawWaveform(name, file.string());
    } else if (extension == ".bin16" || extension == ".wave16") {
      QX_LOG(warning) << "Attempting to load waveform file in Corvan sample format. Not yet implemented!";
    }
  }
}

}  // namespace qorvex::awg
