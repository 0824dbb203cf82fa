#include "qxAWG/qxAWGCompilerLib/front-end/mnemonic_table.hpp"

namespace qorvex::awg {

const std::map<std::string, std::uint32_t>& mnemonicTable() {
  // std::string's ordering compares bytes as unsigned, i.e. byte-wise.
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& table = *new std::map<std::string, std::uint32_t>{
      {"prf", 0x10000000},   {"wprf", 0xf0000000},  {"wvf", 0x20000000},  {"wvfi", 0x30000000},
      {"wvfs", 0x30000001},  {"wvfe", 0xfa000000},  {"wvfei", 0xfb000000}, {"wvfet", 0xfc000000},
      {"wwvf", 0xf1000000},  {"cwvf", 0xf2000000},  {"cwvfr", 0xf9000000}, {"brz", 0xf3000000},
      {"brnz", 0xf4000000},  {"brgz", 0xf5000000},  {"addi", 0x40000000},  {"addiu", 0x50000000},
      {"addr", 0x60000000},  {"subr", 0x60000001},  {"andi", 0x70000000},  {"andiu", 0x80000000},
      {"andr", 0x60000002},  {"ori", 0x90000000},   {"oriu", 0xa0000000},  {"orr", 0x60000003},
      {"xnori", 0xb0000000}, {"xnoriu", 0xc0000000}, {"xnorr", 0x60000004}, {"ssl", 0x60000005},
      {"ssr", 0x60000006},   {"xorr", 0x60000007},  {"ld", 0xd0000000},    {"st", 0xf6000000},
      {"wtrig", 0xe0000000}, {"wtrigi", 0xfd000000}, {"jmp", 0xfe000000},  {"trap", 0xf7000000},
      {"irpt", 0xf8000000},  {"end", 0},            {"nop", 1},            {"wwvfq", 0xf0000000},
      {"sync", 0xff000000},
  };
  return table;
}

}  // namespace qorvex::awg
