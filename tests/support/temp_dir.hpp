#pragma once
// A fresh, empty directory for one test, removed with all its contents when
// the object is destroyed. Created by mkdtemp below /tmp (mode 0700).
#include <filesystem>
#include <string>

namespace qorvex::test {

class TempDir {
public:
  explicit TempDir(const std::string& prefix = "qorvex-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::string str() const { return path_.string(); }
  // path() / relative
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
  std::filesystem::path path_;
};

// Writes `content` to `file` (created or replaced); returns the path.
std::filesystem::path writeFile(const std::filesystem::path& file, const std::string& content);
// The whole content of `file` (empty when it cannot be read).
std::string readFile(const std::filesystem::path& file);

// Changes the working directory for the life of the object.
class ScopedCurrentPath {
public:
  explicit ScopedCurrentPath(const std::filesystem::path& dir);
  ~ScopedCurrentPath();
  ScopedCurrentPath(const ScopedCurrentPath&) = delete;
  ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

private:
  std::filesystem::path previous_;
};

}  // namespace qorvex::test
