// Prints the node register table of a device type, one entry per line:
// key address type direct directAddress (decimal). For the Python oracle.
#include "qxAWG/qxAWGCompilerLib/builtins/node_register.hpp"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: node_tables_dump <device type code>\n";
    return 2;
  }
  const auto table = qorvex::awg::makeNodeRegisterMapForDevice(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  if (!table) {
    std::cerr << "no table\n";
    return 1;
  }
  for (const auto& [key, e] : *table)
    std::cout << key << ' ' << e.address << ' ' << e.type << ' ' << (e.direct ? 1 : 0) << ' ' << e.directAddress << '\n';
  return 0;
}
