#pragma once
// Helpers of the node-property rule tests: rule sets from inline texts,
// captured log output and a scratch working directory.
#include "support/log_capture.hpp"
#include "nodes/common/node_props.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qorvex::test {

// A context over an inline rules text. The file name names no existing file
// unless a test creates it.
inline std::shared_ptr<GenericNodePropsContext> makeTextContext(const std::string& text,
                                                                GenericNodePropsContext::ElementFilter filter = {},
                                                                std::string fileName = "no_such_rules_file.xml") {
  // Contexts do not copy their text; keep it alive with the context.
  struct Owned : GenericNodePropsContext {
    Owned(std::shared_ptr<std::string> t, std::string name, ElementFilter f)
        : GenericNodePropsContext(std::move(name), t->data(), t->size(), nullptr, std::move(f)), text(std::move(t)) {}
    std::shared_ptr<std::string> text;
  };
  auto owned = std::make_shared<std::string>(text);
  return std::make_shared<Owned>(owned, std::move(fileName), std::move(filter));
}

inline std::string rulesDocument(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<nodeProps>\n"
         "<defaultNodeRule match=\".*\"><desc lang=\"en\">[empty]</desc><unit unit=\"false\"/></defaultNodeRule>\n" +
         body + "</nodeProps>\n";
}

// Occurrences of `needle` in the captured log.
inline std::size_t countIn(const LogCapture& log, const std::string& needle) {
  const auto all = log.text();
  std::size_t n = 0;
  for (auto pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) ++n;
  return n;
}

// Makes a fresh directory the working directory for the test's duration.
class ScratchWorkingDirectory {
public:
  ScratchWorkingDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qorvex_nodes_XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(dir_);
  }
  ~ScratchWorkingDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchWorkingDirectory(const ScratchWorkingDirectory&) = delete;
  ScratchWorkingDirectory& operator=(const ScratchWorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace qorvex::test
