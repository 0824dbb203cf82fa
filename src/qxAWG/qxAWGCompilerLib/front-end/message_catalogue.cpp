#include "qxAWG/qxAWGCompilerLib/front-end/message_catalogue.hpp"

#include <sstream>
#include <stdexcept>
#include <string_view>

// Generated at build time from compiler_messages.txt of this directory.
extern const char qorvex_compiler_messages_txt[];
extern const std::size_t qorvex_compiler_messages_txt_size;

namespace qorvex::awg {

namespace {
std::map<std::int32_t, std::string> readCatalogue() {
  std::map<std::int32_t, std::string> table;
  std::istringstream in(std::string(qorvex_compiler_messages_txt, qorvex_compiler_messages_txt_size));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) throw std::logic_error("malformed message catalogue line: " + line);
    table.emplace(std::stoi(line.substr(0, tab)), line.substr(tab + 1));
  }
  return table;
}
}  // namespace

const std::map<std::int32_t, std::string>& messageCatalogue() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& table = *new std::map<std::int32_t, std::string>(readCatalogue());
  return table;
}

const std::string& messageTemplate(std::int32_t code) {
  const auto& table = messageCatalogue();
  const auto it = table.find(code);
  if (it == table.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

}  // namespace qorvex::awg
