// cadl-elfdump FILE: header, sections (with a SHA-1 of their bytes) and
// segments of an ELF image as one JSON object on standard output.
// cadl-elfdump FILE SECTION: the raw bytes of that section.
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"

#include <boost/json.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <cstdio>
#include <iostream>
#include <span>

namespace {

std::string sha1Hex(std::span<const std::uint8_t> bytes) {
  boost::uuids::detail::sha1 hash;
  if (!bytes.empty()) hash.process_bytes(bytes.data(), bytes.size());
  boost::uuids::detail::sha1::digest_type digest;
  hash.get_digest(digest);
  std::string text;
  char buffer[9];
  for (const auto word : digest) {
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(word));
    text += buffer;
  }
  return text;
}

// Written one section at a time: the names may all be views of one long
// string, so a document built whole could be far larger than the image.
void dump(const qorvex::awg::ElfReader& reader, std::ostream& out) {
  const auto& h = reader.header();
  const boost::json::object header{{"osabi", h.osabi},         {"abiversion", h.abiVersion}, {"type", h.type},
                                   {"machine", h.machine},     {"version", h.version},       {"entry", h.entry},
                                   {"phoff", h.phoff},         {"shoff", h.shoff},           {"flags", h.flags},
                                   {"ehsize", h.ehsize},       {"phentsize", h.phentsize},   {"phnum", h.phnum},
                                   {"shentsize", h.shentsize}, {"shnum", h.shnum},           {"shstrndx", h.shstrndx}};
  out << "{\"header\":" << boost::json::serialize(header) << ",\"sections\":[";
  const char* comma = "";
  for (const auto& s : reader.sections()) {
    out << comma
        << boost::json::serialize(boost::json::object{{"name", s.name},       {"type", s.type},
                                                      {"flags", s.flags},     {"addr", s.address},
                                                      {"offset", s.offset},   {"size", s.size},
                                                      {"addralign", s.addralign}, {"link", s.link},
                                                      {"info", s.info},       {"entsize", s.entsize},
                                                      {"sha1", sha1Hex(s.data)}});
    comma = ",";
  }
  out << "],\"segments\":[";
  comma = "";
  for (const auto& p : reader.segments()) {
    out << comma
        << boost::json::serialize(boost::json::object{{"type", p.type},     {"offset", p.offset}, {"vaddr", p.vaddr},
                                                      {"paddr", p.paddr},   {"filesz", p.filesz}, {"memsz", p.memsz},
                                                      {"flags", p.flags},   {"align", p.align}});
    comma = ",";
  }
  out << "],\"text\":"
      << (reader.text() ? boost::json::serialize(boost::json::string(reader.text()->name)) : std::string("null"))
      << ",\"waveform_sections\":[";
  comma = "";
  for (const auto* s : reader.waveformSections()) {
    out << comma << boost::json::serialize(boost::json::string(s->name));
    comma = ",";
  }
  out << "]}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: cadl-elfdump FILE [SECTION]\n";
    return 2;
  }
  try {
    const qorvex::awg::ElfReader reader(argv[1]);
    if (argc == 3) {
      const auto& s = reader.getSection(argv[2]);
      std::cout.write(reinterpret_cast<const char*>(s.data.data()), static_cast<std::streamsize>(s.data.size()));
      return 0;
    }
    dump(reader, std::cout);
    std::cout << '\n';
    return 0;
  } catch (const qorvex::awg::ElfException& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
