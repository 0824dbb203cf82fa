#include "qxAWG/qxAWGCompilerLib/front-end/message_catalogue.hpp"

#include <cctype>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>

// Generated at build time from compiler_messages.txt of this directory.
extern const char qorvex_compiler_messages_txt[];
extern const std::size_t qorvex_compiler_messages_txt_size;

namespace qorvex::awg {

namespace {
struct Tables {
  std::map<std::int32_t, std::string> numbered;
  std::map<std::string, std::string, std::less<>> named;
};

// Lines keyed by a number form the catalogue; lines keyed by a name (the
// messages of the compile's work limits) a table of their own.
Tables readCatalogue() {
  Tables tables;
  std::istringstream in(std::string(qorvex_compiler_messages_txt, qorvex_compiler_messages_txt_size));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) throw std::logic_error("malformed message catalogue line: " + line);
    const std::string key = line.substr(0, tab);
    if (std::isdigit(static_cast<unsigned char>(key[0])))
      tables.numbered.emplace(std::stoi(key), line.substr(tab + 1));
    else
      tables.named.emplace(key, line.substr(tab + 1));
  }
  return tables;
}

const Tables& tables() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& read = *new Tables(readCatalogue());
  return read;
}
}  // namespace

const std::map<std::int32_t, std::string>& messageCatalogue() { return tables().numbered; }

const std::string& namedMessageTemplate(std::string_view name) {
  const auto& named = tables().named;
  const auto it = named.find(name);
  if (it == named.end()) throw std::out_of_range("no compiler message named " + std::string(name));
  return it->second;
}

const std::string& messageTemplate(std::int32_t code) {
  const auto& table = messageCatalogue();
  const auto it = table.find(code);
  if (it == table.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

}  // namespace qorvex::awg
