#include "qxAWG/qxAWGCompilerLib/core/assembly_listing.hpp"

namespace qorvex::awg {

std::string assemblyListing(const std::vector<Assembler>& records) {
  std::string listing;
  bool afterLabel = false;
  for (const auto& record : records) {
    if (record.opcode == opNone) continue;
    if (record.opcode == opLabel) {
      auto text = record.toText();
      if (text.size() < 8) text.resize(8, ' ');
      listing += text;
      afterLabel = true;
      continue;
    }
    if (!afterLabel) listing += "        ";
    record.appendText(listing);
    listing += "\n";
    afterLabel = false;
  }
  return listing;
}

}  // namespace qorvex::awg
