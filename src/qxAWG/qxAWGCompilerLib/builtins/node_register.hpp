#pragma once
// Register descriptions of the device nodes that built-ins write from a
// running program (setInt, setDouble, oscillator and sine-phase writes),
// keyed by device-relative node path, one table per device family.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qorvex::awg {

enum NodeRegisterType : std::int32_t { eINT = 0, eLONG, eFLOAT, eDOUBLE, eFREQUENCY, ePHASE };

// 32-bit words a value of the type takes (what .nodes records).
std::uint32_t nodeRegisterWords(NodeRegisterType type);

struct NodeRegister {
  NodeRegister() = default;
  NodeRegister(std::uint32_t address_, NodeRegisterType type_, bool direct_, std::uint32_t directAddress_)
      : address(address_), type(type_), direct(direct_), directAddress(directAddress_) {}

  std::uint32_t address = 0;        // byte address in the node address space
  NodeRegisterType type = eINT;
  bool direct = false;              // writable through the direct register window
  std::uint32_t directAddress = 0;  // 0 unless direct

  bool operator==(const NodeRegister&) const = default;
};

// Keys compared byte-wise. A class (not an alias) so that it can be
// declared ahead where it is only held.
class NodeRegisterMap : public std::map<std::string, NodeRegister> {
public:
  using std::map<std::string, NodeRegister>::map;
};

std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapVarnLI();
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapCorvan();
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapVarnQA();
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapBriskQA();
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapBriskSG();

// The table of a device type code (BriskQC shares BriskSG's); null for a
// code without one.
std::unique_ptr<NodeRegisterMap> makeNodeRegisterMapForDevice(std::uint32_t deviceType);

}  // namespace qorvex::awg
