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

boost::json::object dump(const qorvex::awg::ElfReader& reader) {
  const auto& h = reader.header();
  boost::json::object header{{"osabi", h.osabi},         {"abiversion", h.abiVersion}, {"type", h.type},
                             {"machine", h.machine},     {"version", h.version},       {"entry", h.entry},
                             {"phoff", h.phoff},         {"shoff", h.shoff},           {"flags", h.flags},
                             {"ehsize", h.ehsize},       {"phentsize", h.phentsize},   {"phnum", h.phnum},
                             {"shentsize", h.shentsize}, {"shnum", h.shnum},           {"shstrndx", h.shstrndx}};
  boost::json::array sections;
  for (const auto& s : reader.sections()) {
    sections.push_back(boost::json::object{{"name", s.name},       {"type", s.type},
                                           {"flags", s.flags},     {"addr", s.address},
                                           {"offset", s.offset},   {"size", s.size},
                                           {"addralign", s.addralign}, {"link", s.link},
                                           {"info", s.info},       {"entsize", s.entsize},
                                           {"sha1", sha1Hex(s.data)}});
  }
  boost::json::array segments;
  for (const auto& p : reader.segments()) {
    segments.push_back(boost::json::object{{"type", p.type},     {"offset", p.offset}, {"vaddr", p.vaddr},
                                           {"paddr", p.paddr},   {"filesz", p.filesz}, {"memsz", p.memsz},
                                           {"flags", p.flags},   {"align", p.align}});
  }
  boost::json::array waveforms;
  for (const auto* s : reader.waveformSections()) waveforms.push_back(boost::json::string(s->name));
  return {{"header", header},
          {"sections", sections},
          {"segments", segments},
          {"text", reader.text() ? boost::json::value(reader.text()->name) : boost::json::value(nullptr)},
          {"waveform_sections", waveforms}};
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
    std::cout << boost::json::serialize(dump(reader)) << '\n';
    return 0;
  } catch (const qorvex::awg::ElfException& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
