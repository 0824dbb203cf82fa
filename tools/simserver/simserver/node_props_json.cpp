#include "simserver/node_props_json.hpp"

#include <boost/json.hpp>

#include <cctype>

namespace qorvex::simserver {

namespace {

std::string typeName(NodeKind kind) {
  switch (kind) {
    case NodeKind::doubleValue: return "Double";
    case NodeKind::integerValue: return "Integer (64 bit)";
    case NodeKind::string: return "String";
    case NodeKind::complex: return "Complex Double";
    case NodeKind::vector: return "Vector";
    case NodeKind::program: return "Integer (64 bit)";
    case NodeKind::demodSample: return "Demodulator Sample";
    case NodeKind::auxInSample: return "Auxiliary Input Sample";
    case NodeKind::dioSample: return "DIO Sample";
    case NodeKind::counterSample: return "Counter Sample";
    case NodeKind::impedanceSample: return "Impedance Sample";
    case NodeKind::scopeWave: return "Scope Wave";
    case NodeKind::pidErrorSample: return "Double";
  }
  return "";
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string nodePropsJson(const NodeTree& tree, const std::vector<std::string>& names) {
  boost::json::object root;
  for (const auto& name : names) {
    const Node* node = tree.find(name);
    if (!node) continue;
    const NodeSpec& s = node->spec;
    std::string properties;
    if (s.access & readable) properties += "Read";
    if (s.access & writable) properties += std::string(properties.empty() ? "" : ", ") + "Write";
    if (s.access & setting) properties += ", Setting";
    if (isStreaming(s.kind)) properties += ", Stream";
    boost::json::object info;
    info["Node"] = upper(s.path);
    info["Description"] = s.description;
    info["Properties"] = properties;
    info["Type"] = typeName(s.kind);
    info["Unit"] = s.unit.empty() ? "None" : s.unit;
    if (!s.keywords.empty()) {
      boost::json::object options;
      for (std::size_t i = 0; i < s.keywords.size(); ++i)
        if (!s.keywords[i].empty()) options[std::to_string(i)] = "\"" + s.keywords[i] + "\"";
      info["Options"] = options;
    }
    root[s.path] = info;
  }
  return root.empty() ? "" : boost::json::serialize(root);
}

}  // namespace qorvex::simserver
