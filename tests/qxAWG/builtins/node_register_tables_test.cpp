// The node register tables: sizes, entries worked out by hand from the
// address formulas, exact keys, and the table reader's refusals. The
// complete tables are compared with an independent Python rendering of the
// formulas in tests/python/cadl_builtins.
#include "qxAWG/qxAWGCompilerLib/builtins/node_register.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/node_register_table_text.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/osc_mask.hpp"

#include <gtest/gtest.h>

#include <random>

extern const char qorvex_node_register_tables_txt[];
extern const std::size_t qorvex_node_register_tables_txt_size;

namespace qorvex::awg {
namespace {

TEST(NodeRegisterTables, SizesPerDeviceType) {
  const std::pair<std::uint32_t, std::size_t> sizes[] = {{1, 566}, {2, 334}, {4, 209}, {8, 4}, {16, 72}, {32, 72}};
  for (const auto& [type, size] : sizes) {
    auto table = makeNodeRegisterMapForDevice(type);
    ASSERT_TRUE(table) << type;
    EXPECT_EQ(table->size(), size) << type;
  }
  EXPECT_FALSE(makeNodeRegisterMapForDevice(64));
  EXPECT_FALSE(makeNodeRegisterMapForDevice(3));
}

struct Expected {
  std::uint32_t device;
  const char* key;
  std::uint32_t address;
  NodeRegisterType type;
  bool direct;
  std::uint32_t directAddress;
};

// Addresses computed by hand from the formulas (base + stride x index + offset).
const Expected kEntries[] = {
    {1, "demods/0/rate", 5376 + 12, eFLOAT, false, 0},
    {1, "demods/2/phaseshift", 5376 + 256 + 24, eINT, true, 805306508 + 128},
    {1, "demods/7/oscselect", 5376 + 896 + 16, eINT, true, 805306432 + 28},
    {1, "oscs/3/freq", 5120 + 24, eFREQUENCY, true, 24},
    {1, "scopes/0/channels/1/limitupper", 6820 + 12, eFLOAT, false, 0},
    {1, "scopes/0/channels/1/bwlimit", 6700 + 8, eINT, false, 0},
    {1, "sigouts/1/amplitudes/7", 8196 + 64 + 56, eFLOAT, false, 0},
    {1, "mods/1/sidebands/1/phaseshift", 8716 + 256 + 4 + 100, eFLOAT, false, 0},
    {1, "outputpwas/1/samplecount", 17152 + 128 + 32, eLONG, false, 0},
    {1, "pids/3/center", 18432 + 768 + 116, eDOUBLE, false, 0},
    {1, "awgs/0/userregs/15", 20576 + 60, eINT, false, 0},
    {1, "auxouts/3/preoffset", 55040 + 192, eDOUBLE, false, 0},
    {1, "aupolars/1/ops/1/scale", 59920 + 64 + 16 + 12, eFLOAT, false, 0},
    {1, "__setDIO/dios/0/output", 7180, eINT, false, 0},
    {2, "sines/3/phaseshift", 5588, ePHASE, true, 172},
    {2, "sines/4/phaseshift", 5652, ePHASE, true, 160},
    {2, "sines/5/harmonic", 5392 + 320 + 8, eINT, true, 176},
    {2, "sines/7/amplitudes/1", 5384 + 448 + 4, eFLOAT, false, 0},
    {2, "oscs/15/freq", 5368, eFREQUENCY, true, 120},
    {2, "oscs/phasereset", 56492, eINT, true, 136},
    {2, "awgs/3/userregs/15", 20576 + 1536 + 60, eINT, false, 0},
    {2, "modulation/2/gain_1(1)", 27648 + 256 + 92, eFLOAT, false, 0},
    {2, "awgs/3/outputs/1/modulation/carriers/3/phaseshift", 274432 + 768 + 128 + 96 + 4, eFLOAT, false, 0},
    {2, "__setDIO/dios/0/output", 6668, eINT, false, 0},
    {4, "qas/0/integration/length", 26428, eINT, true, 52},
    {4, "oscs/0/freq", 5120, eFREQUENCY, true, 0},
    {4, "triggers/out/3/delay", 55808 + 96 + 20, eFLOAT, false, 0},
    {8, "qachannels/3/oscs/0/freq", 538112 + 96, eFREQUENCY, false, 0},
    {16, "sgchannels/7/sines/0/phaseshift", 589852 + 448, ePHASE, false, 0},
    {32, "sgchannels/7/oscs/7/freq", 595952, eFREQUENCY, false, 0},
};

TEST(NodeRegisterTables, EntriesFromTheFormulas) {
  for (const auto& e : kEntries) {
    auto table = makeNodeRegisterMapForDevice(e.device);
    auto it = table->find(e.key);
    ASSERT_NE(it, table->end()) << e.device << " " << e.key;
    EXPECT_EQ(it->second, NodeRegister(e.address, e.type, e.direct, e.directAddress)) << e.device << " " << e.key;
  }
}

TEST(NodeRegisterTables, KeysAbsentOrInexact) {
  const std::pair<std::uint32_t, const char*> absent[] = {
      {1, "demods/8/rate"},           {1, "Sigouts/0/on"},          {1, "/sigouts/0/on"},
      {1, "sigouts/0/on/"},           {1, "oscs/phasereset"},       {4, "demods/0/rate"},
      {4, "__setDIO/dios/0/output"},  {4, "oscs/1/freq"},           {8, "qachannels/0/oscs/1/freq"},
      {8, "qachannels/4/oscs/0/freq"}, {2, "sines/8/phaseshift"},   {16, "sgchannels/8/oscs/0/freq"},
      {2, "modulation/0/gain"},       {1, "sigouts/0/on "},
  };
  for (const auto& [device, key] : absent) EXPECT_FALSE(makeNodeRegisterMapForDevice(device)->count(key)) << key;
  EXPECT_TRUE(makeNodeRegisterMapVarnLI()->count("sigouts/0/on"));
}

TEST(NodeRegisterTables, VarnQATakesTheVarnLIFirstLevels) {
  auto li = makeNodeRegisterMapVarnLI();
  auto qa = makeNodeRegisterMapVarnQA();
  std::size_t shared = 0;
  for (const auto& [key, entry] : *qa) {
    if (key == "qas/0/integration/length") continue;
    ASSERT_TRUE(li->count(key)) << key;
    EXPECT_EQ(li->at(key), entry) << key;
    ++shared;
  }
  EXPECT_EQ(shared, 208u);
}

TEST(NodeRegisterTables, EveryAddressIsAWordAddress) {
  for (std::uint32_t device : {1u, 2u, 4u, 8u, 16u}) {
    const auto table = makeNodeRegisterMapForDevice(device);
    for (const auto& [key, entry] : *table) {
      EXPECT_EQ(entry.address % 4, 0u) << key;
      if (!entry.direct) {
        EXPECT_EQ(entry.directAddress, 0u) << key;
      }
    }
  }
}

TEST(NodeRegisterTables, WordCounts) {
  const std::pair<NodeRegisterType, std::uint32_t> words[] = {{eINT, 1},    {eLONG, 2},      {eFLOAT, 1},
                                                               {eDOUBLE, 2}, {eFREQUENCY, 2}, {ePHASE, 1}};
  for (const auto& [type, n] : words) EXPECT_EQ(nodeRegisterWords(type), n) << type;
  EXPECT_EQ(NodeRegister(), NodeRegister(0, eINT, false, 0));
}

TEST(NodeRegisterTableText, ReadsBlocksRangesAndInheritance) {
  const auto tables = detail::parseNodeRegisterTables(
      "# c\n"
      "table a\n"
      "block x/{N}/y/{M}/ N=1..2 M=0..1 @ 100+10*N+2*M direct+ 7*(N%2)\n"
      "  v 4 float\n"
      "  w 8 long direct 3*M\n"
      "block xx/ @ 0\n"
      "\tz 12\n"
      "table b\n"
      "inherit a key x/1/y/0/v\n"
      "table c\n"
      "inherit a first x\n");
  ASSERT_EQ(tables.size(), 3u);
  const auto& a = tables.at("a");
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(a.at("x/2/y/1/v"), NodeRegister(100 + 20 + 2 + 4, eFLOAT, true, 0 + 4));
  EXPECT_EQ(a.at("x/1/y/1/w"), NodeRegister(100 + 10 + 2 + 8, eLONG, true, 3));
  EXPECT_EQ(a.at("xx/z"), NodeRegister(12, eINT, false, 0));
  ASSERT_EQ(tables.at("b").size(), 1u);
  EXPECT_EQ(tables.at("b").at("x/1/y/0/v"), NodeRegister(100 + 10 + 4, eFLOAT, true, 7 + 4));
  EXPECT_EQ(tables.at("c").size(), 8u);  // "xx/z" is not below the first level "x"
}

TEST(NodeRegisterTableText, RefusesMalformedText) {
  const char* bad[] = {
      "block x/ @ 1\n  a 0\n",                          // outside a table
      "table a\n  a 0\n",                               // leaf outside a block
      "table a\nblock x/ @ 1\n  a\n",                   // leaf without offset
      "table a\nblock x/ @ 1\n  a 0 word\n",            // unknown type
      "table a\nblock x/{N}/ @ 1\n  a 0\n",             // placeholder without range
      "table a\nblock x/ N=3..1 @ 1\n  a 0\n",          // empty range
      "table a\nblock x/ @ 1+2*Q\n  a 0\n",             // unknown variable
      "table a\nblock x/ @ 1\n  a 0\n  a 4\n",          // duplicate key
      "table a\nblock x/ @ 4294967295\n  a 4\n",        // beyond 32 bits
      "table a\ntable a\n",                             // repeated table
      "table a\ninherit b key x\n",                     // unknown source
      "table a\nblock x/ @ 1\n",                        // block without leaves
      "table a\nbogus\n",                               // unknown directive
      "table a\nblock x/ @ 1+(N%0)\n  a 0\n",           // modulus 0
  };
  for (const char* text : bad) EXPECT_THROW(detail::parseNodeRegisterTables(text), std::runtime_error) << text;
}

// Mutations of the real text either read or are refused; none crashes
// (run under -DQORVEX_SANITIZE=address).
TEST(NodeRegisterTableText, RandomMutationsReadOrRefuse) {
  const std::string original(qorvex_node_register_tables_txt, qorvex_node_register_tables_txt_size);
  std::mt19937 rng(20261214);
  const std::string alphabet = "{}NMK%()*+=.@/ \n0123456789abx#";
  for (int round = 0; round < 300; ++round) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        default: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
      }
    }
    try {
      (void)detail::parseNodeRegisterTables(text);
    } catch (const std::runtime_error&) {
    }
  }
}

struct MaskCase {
  bool pell;
  std::uint64_t cores;
  std::uint64_t group;
  std::uint32_t mask;
  bool valid;
};

TEST(OscMask, CoreGroups) {
  const MaskCase cases[] = {
      {true, 1, 2, 0x0F00, true},   {true, 1, 2, 0x1000, false},  {true, 1, 2, 0x10000, false},
      {true, 1, 2, 0, true},        {true, 1, 0, 0x000F, true},   {true, 1, 3, 0xF000, true},
      {true, 1, 3, 0x0800, false},  {true, 2, 0, 0x00FF, true},   {true, 2, 1, 0x0100, true},
      {true, 2, 1, 0x0080, false},  {true, 4, 9, 0xFFFF, true},   {false, 2, 1, 12, true},
      {false, 2, 1, 1, false},      {false, 2, 1, 16, false},     {false, 1, 0, 1, true},
      {false, 1, 0, 2, false},      {false, 1, 3, 8, true},       {false, 4, 7, 15, true},
      {false, 4, 0, 16, false},     {true, 3, 0, 0, false},       {true, 1, 4, 0, false},
      {false, 2, 2, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(oscMaskInCoreGroup(c.mask, c.pell, c.cores, c.group), c.valid)
        << c.pell << " G" << c.cores << " g" << c.group << " 0x" << std::hex << c.mask;
}

}  // namespace
}  // namespace qorvex::awg
