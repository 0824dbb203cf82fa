#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"
#include "utils/filesystem/user_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <utility>

namespace qorvex::awg {
namespace {

bool hasMagic(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && b[0] == 0x7f && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
}

// True when [offset, offset + size) lies inside a file of fileSize bytes.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// `order` (section numbers, ascending) sorted by offsets[section], keeping
// section order among equal offsets. A counting sort a byte at a time, so
// the time is linear in the number of sections (a comparison sort's is
// not), and a byte all offsets share costs a single count.
std::vector<std::uint16_t> sortedByOffset(const std::vector<std::uint32_t>& offsets,
                                          std::vector<std::uint16_t> order) {
  std::vector<std::uint16_t> spare(order.size());
  for (unsigned shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 256> count{};
    for (const auto i : order) ++count[(offsets[i] >> shift) & 0xff];
    if (std::find(count.begin(), count.end(), order.size()) != count.end()) continue;
    std::size_t at = 0;
    for (auto& c : count) at += std::exchange(c, at);
    for (const auto i : order) spare[count[(offsets[i] >> shift) & 0xff]++] = i;
    order.swap(spare);
  }
  return order;
}

}  // namespace

ElfReader::ElfReader(const std::string& path, std::uint64_t sizeLimit) : name_(path) {
  const UserFileRead read = readUserFile(path, sizeLimit);
  if (read.tooLarge && !read.grew) {
    fail("' is " + std::to_string(read.size) + " bytes, more than the limit of " + std::to_string(sizeLimit) +
         " bytes");
  }
  if (!read) fail("' is not a valid ELF file: " + read.reason());
  bytes_.assign(read.content.begin(), read.content.end());
  view_ = bytes_;
  parse();
}

ElfReader::ElfReader(std::span<const std::uint8_t> bytes, const std::string& name)
    : name_(name), bytes_(bytes.begin(), bytes.end()), view_(bytes_) {
  parse();
}

ElfReader::ElfReader(std::vector<std::uint8_t>&& bytes, const std::string& name)
    : name_(name), bytes_(std::move(bytes)), view_(bytes_) {
  parse();
}

ElfReader::ElfReader(Borrowed, std::span<const std::uint8_t> bytes, const std::string& name)
    : name_(name), view_(bytes) {
  parse();
}

void ElfReader::fail(const std::string& what) const { throw ElfException("'" + name_ + what); }

void ElfReader::parse() {
  const std::span<const std::uint8_t> b = view_;
  const std::uint64_t fileSize = b.size();
  if (!hasMagic(b)) fail("' is not a valid ELF file");
  if (fileSize >= 6 && (b[4] != 1 || b[5] != 1)) throw ElfException("Unsupported binary file format\n");
  if (fileSize < elf::headerSize) fail("' is damaged: the ELF header is truncated");

  const auto* h = b.data();
  header_.osabi = h[7];
  header_.abiVersion = h[8];
  header_.type = elf::load16(h + 16);
  header_.machine = elf::load16(h + 18);
  header_.version = elf::load32(h + 20);
  header_.entry = elf::load32(h + 24);
  header_.phoff = elf::load32(h + 28);
  header_.shoff = elf::load32(h + 32);
  header_.flags = elf::load32(h + 36);
  header_.ehsize = elf::load16(h + 40);
  header_.phentsize = elf::load16(h + 42);
  header_.phnum = elf::load16(h + 44);
  header_.shentsize = elf::load16(h + 46);
  header_.shnum = elf::load16(h + 48);
  header_.shstrndx = elf::load16(h + 50);

  if (header_.phnum > 0) {
    if (header_.phentsize < elf::programHeaderSize) fail("' is damaged: program header entries are too small");
    if (!inside(header_.phoff, std::uint64_t{header_.phnum} * header_.phentsize, fileSize))
      fail("' is damaged: the program header table lies outside the file");
  }
  if (header_.shnum > 0) {
    if (header_.shentsize < elf::sectionHeaderSize) fail("' is damaged: section header entries are too small");
    if (!inside(header_.shoff, std::uint64_t{header_.shnum} * header_.shentsize, fileSize))
      fail("' is damaged: the section header table lies outside the file");
    if (header_.shstrndx >= header_.shnum) fail("' is damaged: the section name table index is out of range");
  }

  segments_.reserve(header_.phnum);
  for (std::uint32_t i = 0; i < header_.phnum; ++i) {
    const auto* p = h + header_.phoff + std::uint64_t{i} * header_.phentsize;
    ElfSegment s;
    s.type = elf::load32(p);
    s.offset = elf::load32(p + 4);
    s.vaddr = elf::load32(p + 8);
    s.paddr = elf::load32(p + 12);
    s.filesz = elf::load32(p + 16);
    s.memsz = elf::load32(p + 20);
    s.flags = elf::load32(p + 24);
    s.align = elf::load32(p + 28);
    if (!inside(s.offset, s.filesz, fileSize)) fail("' is damaged: segment " + std::to_string(i) + " lies outside the file");
    segments_.push_back(s);
  }

  // Each header is read once, and each record written once and read no more
  // than its name needs: with tens of thousands of sections these passes
  // outgrow the processor's caches, and every further pass costs as much.
  std::vector<std::uint32_t> nameOffsets;
  nameOffsets.reserve(header_.shnum);
  sections_.reserve(header_.shnum);
  for (std::uint32_t i = 0; i < header_.shnum; ++i) {
    const auto* p = h + header_.shoff + std::uint64_t{i} * header_.shentsize;
    nameOffsets.push_back(elf::load32(p));
    ElfSection& s = sections_.emplace_back();
    s.type = elf::load32(p + 4);
    s.flags = elf::load32(p + 8);
    s.address = elf::load32(p + 12);
    s.offset = elf::load32(p + 16);
    s.size = elf::load32(p + 20);
    s.link = elf::load32(p + 24);
    s.info = elf::load32(p + 28);
    s.addralign = elf::load32(p + 32);
    s.entsize = elf::load32(p + 36);
    if (s.type == elf::shtNobits || s.type == elf::shtNull) continue;  // no bytes in the file
    if (!inside(s.offset, s.size, fileSize)) fail("' is damaged: section " + std::to_string(i) + " lies outside the file");
    s.data = b.subspan(s.offset, s.size);
  }
  if (header_.shnum == 0 || header_.shstrndx == 0) return;  // no names, hence no text or waveforms

  const auto& names = sections_[header_.shstrndx];
  if (names.type == elf::shtNobits || names.type == elf::shtNull)
    fail("' is damaged: the section name table holds no bytes");
  const std::span<const std::uint8_t> table = names.data;
  // Names are taken in the order of their offsets, so that the table is
  // scanned once however many sections share (or overlap) one long name.
  std::vector<std::uint16_t> order;  // sections that have a name
  order.reserve(header_.shnum);
  for (std::uint32_t i = 0; i < header_.shnum; ++i) {
    if (nameOffsets[i] == 0 && i == 0) continue;
    if (nameOffsets[i] >= table.size())
      fail("' is damaged: the name of section " + std::to_string(i) + " is out of range");
    order.push_back(static_cast<std::uint16_t>(i));
  }
  order = sortedByOffset(nameOffsets, std::move(order));
  enum Kind : std::uint8_t { kOther, kText, kWaveform };
  std::vector<Kind> kinds(header_.shnum, kOther);
  const auto* base = reinterpret_cast<const char*>(table.data());
  const char* nul = nullptr;  // the NUL ending the names from the last offset on
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t offset = nameOffsets[order[k]];
    const char* start = base + offset;
    if (nul == nullptr || nul < start) {
      nul = static_cast<const char*>(std::memchr(start, 0, table.size() - offset));
      if (nul == nullptr) {
        // This name and all later ones run to the end: name the first section among them.
        const auto first = *std::min_element(order.begin() + static_cast<std::ptrdiff_t>(k), order.end());
        fail("' is damaged: the name of section " + std::to_string(first) + " is not terminated");
      }
    }
    const std::string_view name(start, static_cast<std::size_t>(nul - start));
    sections_[order[k]].name = name;
    kinds[order[k]] = name == ".text" ? kText : name.starts_with(".wf") ? kWaveform : kOther;
  }

  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] == kText) text_ = &sections_[i];
    if (kinds[i] == kWaveform) waveforms_.push_back(&sections_[i]);
  }
}

const ElfSection& ElfReader::getSection(std::string_view name) const {
  for (const auto& s : sections_)
    if (s.name == name) return s;
  throw ElfException("section '" + std::string(name) + "' not found");
}

}  // namespace qorvex::awg
