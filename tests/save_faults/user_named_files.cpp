// Every reader of a file a user names, against every kind of name that is no
// regular file: a FIFO (no writer), a link to /dev/zero, a directory, a
// socket, a dangling link and a link loop. Each read ends at once (a blocked
// one would hang: it is bounded and released), and each refusal names the
// file and what it is, or the system's reason where the name leads nowhere.
// The impedance module's ".cal" load is in tests/python/test_impedance.py.
#include "modules/awg/elf_image_file.hpp"
#include "modules/awg/image_buffer.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/open_regular_file.hpp"
#include "qxInterface/qxCore/save/common/save_template.hpp"
#include "qxInterface/qxCore/settings/settings_document.hpp"
#include "support/bound_unix_socket.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <tuple>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

struct Kind {
  const char* label;
  const char* what;    // what a refusal calls it; "" where the name leads to no file
  const char* reason;  // the system's reason then
};

const Kind kKinds[] = {
    {"Fifo", "a FIFO", ""},
    {"LinkToDevZero", "a character device", ""},
    {"Directory", "a directory", ""},
    {"Socket", "a socket", ""},
    {"DanglingLink", "", "No such file or directory"},
    {"LinkLoop", "", "Too many levels of symbolic links"},
};

// Makes `path` the kind; returns a descriptor to close after (the socket), or -1.
int make(const Kind& kind, const sfs::path& path) {
  const std::string label = kind.label;
  if (label == "Fifo") ::mkfifo(path.c_str(), 0600);
  if (label == "LinkToDevZero") sfs::create_symlink("/dev/zero", path);
  if (label == "Directory") sfs::create_directory(path);
  if (label == "DanglingLink") sfs::create_symlink(path.parent_path() / "nothing", path);
  if (label == "LinkLoop") {
    sfs::create_symlink(path.parent_path() / "loop", path);
    sfs::create_symlink(path, path.parent_path() / "loop");
  }
  if (label != "Socket") return -1;
  return test::boundUnixSocket(path);
}

// A reader: reads `path`, returns the text of its refusal ("" when it read).
struct Reader {
  const char* label;
  const char* fileName;
  std::function<std::string(const sfs::path& path)> read;
  // Where the name leads nowhere, the reader may make the file instead (a template).
  bool makesMissing = false;
  // Its own words for a missing file, in place of the system's.
  const char* missing = nullptr;
};

template <typename E>
std::string refusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

const Reader kReaders[] = {
    {"Settings", "settings.xml",
     [](const sfs::path& p) { return refusalOf<QXException>([&] { ptreeFromFile(p.string()); }); }},
    {"ZViewTemplate", "savefile_template.txt",
     [](const sfs::path& p) {
       return refusalOf<QXException>([&] { loadSaveTemplate("h\nrow\n", p.string(), false); });
     },
     true},
    {"CadlSource", "program.cadl",
     [](const sfs::path& p) {
       return refusalOf<std::exception>([&] {
         awg::AWGCompilerConfig config;
         config.deviceType = awg::deviceVarnLI;
         config.sampleFormat = 0;
         awg::AWGCompiler(config).compileFile(p.string());
       });
     },
     false, "does not exist"},
    {"WaveFolderEntry", "wave.csv",
     [](const sfs::path& p) {
       const int fd = awg::openRegularFile(p.c_str());
       if (fd >= 0) ::close(fd);
       return fd >= 0 ? std::string() : std::string("'") + p.string() + "': " + std::strerror(errno);
     }},
    {"ElfForTheCompiler", "image.elf",
     [](const sfs::path& p) {
       return refusalOf<awg::ElfException>([&] { awg::ElfReader(p.string(), 1 << 20); });
     }},
    {"ElfUpload", "upload.elf",
     [](const sfs::path& p) {
       return refusalOf<awg::ElfException>([&] {
         ImageBuffer buffer;
         ElfImageFile(p.string(), 1 << 20, buffer);
       });
     },
     false, "does not exist"},
};

class UserNamedFileTest : public ::testing::TestWithParam<std::tuple<Reader, Kind>> {};

TEST_P(UserNamedFileTest, IsRefusedAtOnceWithItsNameAndWhatItIs) {
  const auto& [reader, kind] = GetParam();
  test::TempDir dir;
  const auto path = dir / reader.fileName;
  const int held = make(kind, path);
  auto read = std::async(std::launch::async, [&] { return reader.read(path); });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked FIFO open go
    read.wait();
    if (writer >= 0) ::close(writer);
    if (held >= 0) ::close(held);
    FAIL() << "the read blocked";
  }
  const auto refusal = read.get();
  if (held >= 0) ::close(held);
  if (*kind.what == '\0' && reader.makesMissing && refusal.empty()) return;  // made the file instead
  EXPECT_NE(refusal.find(path.string()), std::string::npos) << refusal;
  if (std::string(reader.label) == "WaveFolderEntry") {
    // Its caller names the file; the kind is the system's "not a regular file" code.
    EXPECT_NE(refusal.find(*kind.what != '\0' ? std::strerror(EINVAL) : kind.reason), std::string::npos) << refusal;
  } else if (*kind.what != '\0') {
    EXPECT_NE(refusal.find(std::string("it is ") + kind.what + ", not a regular file"), std::string::npos) << refusal;
  } else {
    const bool missing = std::string(kind.reason) == std::strerror(ENOENT) && reader.missing != nullptr;
    EXPECT_NE(refusal.find(missing ? reader.missing : kind.reason), std::string::npos) << refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, UserNamedFileTest, ::testing::Combine(::testing::ValuesIn(kReaders),
                                                                         ::testing::ValuesIn(kKinds)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
                         });

}  // namespace
}  // namespace qorvex
