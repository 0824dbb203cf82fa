// A file a user names, whatever it stands for: read promptly and within a
// bound, or refused with what it is.
#include "utils/filesystem/user_file.hpp"
#include "support/bound_unix_socket.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace qorvex {
namespace {

namespace sfs = std::filesystem;

struct NonRegularCase {
  const char* label;
  // Makes the entry `path` in the test's folder.
  std::function<void(const sfs::path& dir, const sfs::path& path)> make;
  const char* notRegular;  // "" when refused with a system error instead
  int error;
};

const NonRegularCase kCases[] = {
    {"Fifo", [](const sfs::path&, const sfs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO", 0},
    {"LinkToDevZero", [](const sfs::path&, const sfs::path& p) { sfs::create_symlink("/dev/zero", p); },
     "a character device", 0},
    {"Directory", [](const sfs::path&, const sfs::path& p) { sfs::create_directory(p); }, "a directory", 0},
    {"Socket", [](const sfs::path&, const sfs::path& p) { test::boundUnixSocket(p); }, "a socket", 0},
    {"DanglingLink", [](const sfs::path& d, const sfs::path& p) { sfs::create_symlink(d / "nothing", p); }, "",
     ENOENT},
    {"LinkLoop",
     [](const sfs::path& d, const sfs::path& p) {
       sfs::create_symlink(d / "loop2", p);
       sfs::create_symlink(p, d / "loop2");
     },
     "", ELOOP},
};

void PrintTo(const NonRegularCase& c, std::ostream* os) { *os << c.label; }

class NonRegularFileTest : public ::testing::TestWithParam<NonRegularCase> {};

TEST_P(NonRegularFileTest, IsRefusedAtOnceSayingWhatItIs) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto path = dir / "named";
  c.make(dir.path(), path);
  // A read that blocked would never come back: bounded, and released below.
  auto read = std::async(std::launch::async, [&] { return readUserFile(path.string(), 4096); });
  const bool done = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!done) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked FIFO open go
    read.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "the read blocked";
  }
  const auto result = read.get();
  EXPECT_FALSE(result);
  EXPECT_TRUE(result.content.empty());
  EXPECT_EQ(result.notRegular, c.notRegular);
  EXPECT_EQ(result.error, c.error);
  if (*c.notRegular != '\0') EXPECT_EQ(result.reason(), std::string("it is ") + c.notRegular + ", not a regular file");
  else EXPECT_EQ(result.reason(), std::strerror(c.error));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(UserFile, ARegularFileIsReadWholeUpToTheLimit) {
  test::TempDir dir;
  const std::string text(5000, 'x');
  test::writeFile(dir / "f", text);
  sfs::create_symlink(dir / "f", dir / "link");
  EXPECT_EQ(readUserFile((dir / "f").string(), 5000).content, text);
  EXPECT_EQ(readUserFile((dir / "link").string(), 5000).content, text);  // a link to a regular file is one
  const auto tooLarge = readUserFile((dir / "f").string(), 4999);
  EXPECT_FALSE(tooLarge);
  EXPECT_TRUE(tooLarge.tooLarge);
  EXPECT_EQ(tooLarge.size, 5000U);
  EXPECT_TRUE(tooLarge.content.empty());
  // The refusal names the file's size and the limit, whatever lies between them.
  const auto farTooLarge = readUserFile((dir / "f").string(), 100);
  EXPECT_EQ(farTooLarge.reason(), "it is 5000 bytes, more than the limit of 100 bytes for such a file");
  test::writeFile(dir / "empty", "");
  const auto empty = readUserFile((dir / "empty").string(), 10);
  EXPECT_TRUE(empty);
  EXPECT_EQ(empty.content, "");
}

}  // namespace
}  // namespace qorvex
