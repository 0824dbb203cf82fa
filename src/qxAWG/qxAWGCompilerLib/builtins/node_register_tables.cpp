#include "qxAWG/qxAWGCompilerLib/builtins/node_register_table_text.hpp"

#include <array>
#include <charconv>
#include <sstream>
#include <vector>

extern const char qorvex_node_register_tables_txt[];
extern const std::size_t qorvex_node_register_tables_txt_size;

namespace qorvex::awg {

std::uint32_t nodeRegisterWords(NodeRegisterType type) {
  return type == eLONG || type == eDOUBLE || type == eFREQUENCY ? 2 : 1;
}

namespace detail {
namespace {

// Index variables N, M, K.
constexpr std::array<char, 3> kVariables{'N', 'M', 'K'};
using Indices = std::array<std::uint64_t, 3>;

struct Range {
  int variable;
  std::uint64_t first;
  std::uint64_t last;
};

[[noreturn]] void fail(int line, const std::string& what) {
  throw std::runtime_error("node register tables, line " + std::to_string(line) + ": " + what);
}

int variableIndex(char c) {
  for (std::size_t i = 0; i < kVariables.size(); ++i)
    if (kVariables[i] == c) return static_cast<int>(i);
  return -1;
}

std::uint64_t number(const std::string& text, int line) {
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || text.empty() || v > 0xffffffffu) fail(line, "bad number '" + text + "'");
  return v;
}

// A sum of terms c, c*V, c*(V%m), checked when read and evaluated per index.
class Address {
public:
  Address() = default;
  Address(const std::string& text, int line) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t plus = text.find('+', start);
      if (plus == std::string::npos) plus = text.size();
      terms_.push_back(term(text.substr(start, plus - start), line));
      start = plus + 1;
    }
  }
  std::uint64_t at(const Indices& idx) const {
    std::uint64_t sum = 0;
    for (const auto& t : terms_) {
      std::uint64_t f = t.variable < 0 ? 1 : idx[static_cast<std::size_t>(t.variable)];
      if (t.modulus) f %= t.modulus;
      sum += t.factor * f;
    }
    return sum;
  }

private:
  struct Term {
    std::uint64_t factor = 0;
    int variable = -1;
    std::uint64_t modulus = 0;
  };
  static Term term(const std::string& s, int line) {
    Term t;
    const std::size_t star = s.find('*');
    t.factor = number(s.substr(0, star), line);
    if (star == std::string::npos) return t;
    std::string f = s.substr(star + 1);
    if (f.size() == 1) {
      t.variable = variableIndex(f[0]);
    } else if (f.size() > 4 && f.front() == '(' && f.back() == ')' && f[2] == '%') {
      t.variable = variableIndex(f[1]);
      t.modulus = number(f.substr(3, f.size() - 4), line);
      if (t.modulus == 0) fail(line, "modulus 0");
    }
    if (t.variable < 0) fail(line, "bad term '" + s + "'");
    return t;
  }
  std::vector<Term> terms_;
};

NodeRegisterType typeNamed(const std::string& name, int line) {
  static const std::pair<const char*, NodeRegisterType> names[] = {
      {"int", eINT}, {"long", eLONG}, {"float", eFLOAT}, {"double", eDOUBLE}, {"frequency", eFREQUENCY}, {"phase", ePHASE}};
  for (const auto& [n, t] : names)
    if (name == n) return t;
  fail(line, "unknown type '" + name + "'");
}

// {N}, {M}, {K} replaced by their decimal index; other braces are an error.
std::string expandKey(const std::string& pattern, const Indices& idx, std::uint32_t usedMask, int line) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') {
      if (pattern[i] == '}') fail(line, "stray '}'");
      out += pattern[i];
      continue;
    }
    const int v = i + 2 < pattern.size() && pattern[i + 2] == '}' ? variableIndex(pattern[i + 1]) : -1;
    if (v < 0 || !(usedMask & (1u << v))) fail(line, "bad placeholder in '" + pattern + "'");
    out += std::to_string(idx[static_cast<std::size_t>(v)]);
    i += 2;
  }
  return out;
}

struct Leaf {
  std::string name;
  std::uint64_t offset = 0;
  NodeRegisterType type = eINT;
  bool direct = false;
  Address directAddress;
  int line = 0;
};

struct Block {
  std::string prefix;
  std::vector<Range> ranges;
  Address address;
  bool directBase = false;
  Address directAddress;
  std::vector<Leaf> leaves;
  int line = 0;
};

void insert(NodeRegisterMap& table, const std::string& key, const NodeRegister& entry, int line) {
  if (key.empty() || !table.emplace(key, entry).second) fail(line, "duplicate or empty key '" + key + "'");
}

std::uint32_t checked32(std::uint64_t v, int line) {
  if (v > 0xffffffffu) fail(line, "address beyond 32 bits");
  return static_cast<std::uint32_t>(v);
}

void expandBlock(const Block& b, NodeRegisterMap& table) {
  std::uint32_t used = 0;
  for (const auto& r : b.ranges) used |= 1u << r.variable;
  Indices idx{};
  for (const auto& r : b.ranges) idx[static_cast<std::size_t>(r.variable)] = r.first;
  if (b.leaves.empty()) fail(b.line, "block without leaves");
  while (true) {
    for (const auto& leaf : b.leaves) {
      NodeRegister e;
      e.address = checked32(b.address.at(idx) + leaf.offset, leaf.line);
      e.type = leaf.type;
      if (leaf.direct) {
        e.direct = true;
        e.directAddress = checked32(leaf.directAddress.at(idx), leaf.line);
      } else if (b.directBase) {
        e.direct = true;
        e.directAddress = checked32(b.directAddress.at(idx) + leaf.offset, leaf.line);
      }
      insert(table, expandKey(b.prefix + leaf.name, idx, used, leaf.line), e, leaf.line);
    }
    // Odometer over the ranges, the last one fastest.
    std::size_t k = b.ranges.size();
    while (k > 0) {
      const Range& r = b.ranges[k - 1];
      auto& i = idx[static_cast<std::size_t>(r.variable)];
      if (i < r.last) {
        ++i;
        break;
      }
      i = r.first;
      --k;
    }
    if (k == 0) return;
  }
}

Range range(const std::string& token, int line) {
  const std::size_t dots = token.find("..");
  if (token.size() < 6 || token[1] != '=' || dots == std::string::npos) fail(line, "bad range '" + token + "'");
  Range r;
  r.variable = variableIndex(token[0]);
  r.first = number(token.substr(2, dots - 2), line);
  r.last = number(token.substr(dots + 2), line);
  if (r.variable < 0 || r.last < r.first || r.last - r.first > 4096) fail(line, "bad range '" + token + "'");
  return r;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

std::map<std::string, NodeRegisterMap> parseNodeRegisterTables(const std::string& text) {
  std::map<std::string, NodeRegisterMap> tables;
  NodeRegisterMap* table = nullptr;
  std::vector<Block> blocks;  // of the current table
  auto flush = [&] {
    for (const auto& b : blocks) expandBlock(b, *table);
    blocks.clear();
  };

  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    const auto w = words(raw);
    if (w.empty() || w[0][0] == '#') continue;
    const bool indented = raw[0] == ' ' || raw[0] == '\t';
    if (indented) {
      if (blocks.empty()) fail(lineNo, "leaf outside a block");
      if (w.size() < 2) fail(lineNo, "leaf without offset");
      Leaf leaf;
      leaf.line = lineNo;
      leaf.name = w[0];
      leaf.offset = number(w[1], lineNo);
      std::size_t i = 2;
      if (i < w.size() && w[i] != "direct") leaf.type = typeNamed(w[i++], lineNo);
      if (i < w.size()) {
        if (w[i] != "direct" || i + 2 != w.size()) fail(lineNo, "bad leaf");
        leaf.direct = true;
        leaf.directAddress = Address(w[i + 1], lineNo);
      }
      blocks.back().leaves.push_back(std::move(leaf));
      continue;
    }
    if (w[0] == "table") {
      if (table) flush();
      if (w.size() != 2 || tables.count(w[1])) fail(lineNo, "bad or repeated table");
      table = &tables[w[1]];
      continue;
    }
    if (!table) fail(lineNo, "entry outside a table");
    if (w[0] == "block") {
      Block b;
      b.line = lineNo;
      if (w.size() < 4) fail(lineNo, "short block");
      b.prefix = w[1];
      std::size_t i = 2;
      while (i < w.size() && w[i] != "@") b.ranges.push_back(range(w[i++], lineNo));
      if (i + 1 >= w.size()) fail(lineNo, "block without address");
      b.address = Address(w[i + 1], lineNo);
      i += 2;
      if (i < w.size()) {
        if (w[i] != "direct+" || i + 2 != w.size()) fail(lineNo, "bad block tail");
        b.directBase = true;
        b.directAddress = Address(w[i + 1], lineNo);
      }
      blocks.push_back(std::move(b));
    } else if (w[0] == "inherit") {
      if (w.size() < 4 || (w[2] != "first" && w[2] != "key")) fail(lineNo, "bad inherit");
      auto source = tables.find(w[1]);
      if (source == tables.end() || &source->second == table) fail(lineNo, "inherit from unknown table");
      for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[2] == "key") {
          auto e = source->second.find(w[i]);
          if (e == source->second.end()) fail(lineNo, "no key '" + w[i] + "' to inherit");
          insert(*table, e->first, e->second, lineNo);
          continue;
        }
        const std::string level = w[i] + "/";
        for (const auto& [key, entry] : source->second)
          if (key.compare(0, level.size(), level) == 0) insert(*table, key, entry, lineNo);
      }
    } else {
      fail(lineNo, "unknown directive '" + w[0] + "'");
    }
  }
  if (table) flush();
  return tables;
}

const std::map<std::string, NodeRegisterMap>& embeddedNodeRegisterTables() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& tables = *new auto(parseNodeRegisterTables(
      std::string(qorvex_node_register_tables_txt, qorvex_node_register_tables_txt_size)));
  return tables;
}

}  // namespace detail

namespace {
std::unique_ptr<NodeRegisterMap> copyOf(const char* name) {
  return std::make_unique<NodeRegisterMap>(detail::embeddedNodeRegisterTables().at(name));
}
}  // namespace

std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapVarnLI() { return copyOf("varnli"); }
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapCorvan() { return copyOf("corvan"); }
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapVarnQA() { return copyOf("varnqa"); }
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapBriskQA() { return copyOf("briskqa"); }
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapBriskSG() { return copyOf("brisksg"); }

std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapForDevice(std::uint32_t deviceType) {
  switch (deviceType) {
    case 1: return makeNodeRegisterMapVarnLI();
    case 2: return makeNodeRegisterMapCorvan();
    case 4: return makeNodeRegisterMapVarnQA();
    case 8: return makeNodeRegisterMapBriskQA();
    case 16:
    case 32: return makeNodeRegisterMapBriskSG();
    default: return nullptr;
  }
}

}  // namespace qorvex::awg
