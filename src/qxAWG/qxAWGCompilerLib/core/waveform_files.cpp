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

bool hasWaveExtension(const fs::path& path) {
  const auto extension = path.extension().string();
  for (const char* known : {".csv", ".txt", ".bin", ".wave", ".bin16", ".wave16"})
    if (extension == known) return true;
  return false;
}

// What a path is when it is no regular file, for the message that says why
// it is not read as a wave.
const char* fileKindName(boost::filesystem::file_type type) {
  namespace bfs = boost::filesystem;
  switch (type) {
    case bfs::directory_file: return "a folder";
    case bfs::fifo_file: return "a FIFO";
    case bfs::character_file: return "a character device";
    case bfs::block_file: return "a block device";
    case bfs::socket_file: return "a socket";
    default: return "of another kind";
  }
}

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
      // Still walked (its waves are found), but a folder named like a wave
      // file is most likely the file the program wants: say why it is none.
      if (hasWaveExtension(path)) warnings.push_back(formatNamedMessage("wavefolder.special", input, "a folder"));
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
        if (!regular) {
          // A FIFO or a device is never opened (it could block or never end);
          // one named like a wave file is worth a word, since the program
          // may play that wave.
          if (hasWaveExtension(fs::path(it->path().native()))) {
            const auto type = bfs::status(it->path(), ec).type();
            warnings.push_back(formatNamedMessage("wavefolder.special", it->path().string(), fileKindName(type)));
          }
          continue;
        }
        const fs::path file(it->path().native());
        if (haveCache && fs::equivalent(file.parent_path(), cacheDirectory, ignored)) continue;
        files.push_back(file);
      }
    } else if (!fs::exists(path)) {
      warnings.push_back(missingWaveInputWarning(input));
    } else if (boost::system::error_code ec;
               !boost::filesystem::is_regular_file(boost::filesystem::path(path.native()), ec)) {
      const auto type = boost::filesystem::status(boost::filesystem::path(path.native()), ec).type();
      warnings.push_back(formatNamedMessage("wavefolder.special", input, fileKindName(type)));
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
  const bool file = hasWaveExtension(fs::path(input));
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
