#pragma once
// Reads a 32-bit little-endian ELF file from disk or memory. Every offset,
// size and count is checked against the real size before use, so a damaged
// or truncated file is refused with ElfException naming it, never half-read.
// Memory: the image once (none when borrowed) plus a record of some 80
// bytes per 40-byte section header (and per segment): at most 3 times the
// image size. Section names and data are views into the image, found in one
// scan of the name table, so many sections sharing one long name cost no
// more memory or time than distinct ones. Time: linear in the image (the
// names are put in the order of their offsets by a counting sort).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex::awg {

struct ElfHeaderInfo {
  std::uint8_t osabi = 0;
  std::uint8_t abiVersion = 0;
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::uint32_t version = 0;
  std::uint32_t entry = 0;
  std::uint32_t phoff = 0;
  std::uint32_t shoff = 0;
  std::uint32_t flags = 0;
  std::uint16_t ehsize = 0;
  std::uint16_t phentsize = 0;
  std::uint16_t phnum = 0;
  std::uint16_t shentsize = 0;
  std::uint16_t shnum = 0;
  std::uint16_t shstrndx = 0;
};

struct ElfSection {
  std::string_view name;  // points into the reader's string table
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t address = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint32_t addralign = 0;
  std::uint32_t entsize = 0;
  std::span<const std::uint8_t> data;  // empty for NOBITS; points into the reader
};

struct ElfSegment {
  std::uint32_t type = 0;
  std::uint32_t offset = 0;
  std::uint32_t vaddr = 0;
  std::uint32_t paddr = 0;
  std::uint32_t filesz = 0;
  std::uint32_t memsz = 0;
  std::uint32_t flags = 0;
  std::uint32_t align = 0;
};

class ElfReader {
public:
  static constexpr std::uint64_t defaultSizeLimit = std::uint64_t{1} << 31;

  // A file larger than sizeLimit is refused without reading it.
  explicit ElfReader(const std::string& path, std::uint64_t sizeLimit = defaultSizeLimit);
  // The bytes are copied (or taken over); name stands for the file in messages.
  ElfReader(std::span<const std::uint8_t> bytes, const std::string& name);
  ElfReader(std::vector<std::uint8_t>&& bytes, const std::string& name);
  // The bytes are parsed in place, not copied: they must outlive the reader
  // and stay unchanged. For large images that the caller holds anyway.
  struct Borrowed {};
  ElfReader(Borrowed, std::span<const std::uint8_t> bytes, const std::string& name);
  ElfReader(const ElfReader&) = delete;
  ElfReader& operator=(const ElfReader&) = delete;

  const ElfHeaderInfo& header() const { return header_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }
  // The first section of that exact name; ElfException "section '<name>' not found" otherwise.
  const ElfSection& getSection(std::string_view name) const;
  // The last section named ".text", or null.
  const ElfSection* text() const { return text_; }
  // Every section whose name begins with ".wf", in table order.
  const std::vector<const ElfSection*>& waveformSections() const { return waveforms_; }

private:
  void parse();
  [[noreturn]] void fail(const std::string& what) const;

  std::string name_;
  std::vector<std::uint8_t> bytes_;  // empty when borrowed
  std::span<const std::uint8_t> view_;  // the bytes parsed: bytes_ or the caller's
  ElfHeaderInfo header_;
  std::vector<ElfSection> sections_;
  std::vector<ElfSegment> segments_;
  const ElfSection* text_ = nullptr;
  std::vector<const ElfSection*> waveforms_;
};

}  // namespace qorvex::awg
