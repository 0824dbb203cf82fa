#pragma once
// Builds a 32-bit little-endian ELF file in memory and lays it out on save:
// program headers after the ELF header, segment contents at offsets that
// agree with their addresses modulo the alignment, sections without segment
// after them, the section header table last.
#include "qxAWG/qxAWGCompilerLib/core/cancel_poll.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qorvex::awg {

struct ElfSectionSpec {
  std::string name;
  std::uint32_t type = 1;       // PROGBITS
  std::uint32_t flags = 0;
  std::uint32_t addralign = 4;
  std::optional<std::uint64_t> address;  // else derived from the segment (0 without one)
  std::vector<std::uint8_t> bytes;       // not for NOBITS
  std::span<const std::uint8_t> borrowed;  // used instead of bytes when set; must outlive image()
  std::uint64_t nobitsSize = 0;          // NOBITS only
  std::uint64_t zeroBytes = 0;           // file bytes of a section without bytes: zeros
};

// One waveform as the image holds it: encoded for the device, placed in
// waveform memory.
struct ElfWaveform {
  std::string name;
  std::uint64_t address = 0;       // waveform memory address
  std::uint32_t alignment = 64;
  std::int32_t waveIndex = -1;
  bool used = true;
  std::uint64_t length = 0;        // samples per channel
  bool placeholder = false;        // data comes later: mapped images hold no bytes
  std::vector<std::uint8_t> encoded;
  std::uint64_t encodedSize = 0;   // of a placeholder; else encoded.size()
};

class ElfWriter {
public:
  // e_type: 2 for a compiled program, 3 for a parse-cache file.
  explicit ElfWriter(std::uint16_t type);

  void setLoadAddress(std::uint64_t address) { loadAddress_ = address; }
  std::uint64_t loadAddress() const { return loadAddress_; }

  // A PROGBITS section, alignment 4, flags 0, no segment; returns its index.
  std::size_t addSection(const std::string& name, const void* bytes, std::size_t size);
  std::size_t addSection(ElfSectionSpec spec);
  // A segment; its alignment is raised to its sections' largest on save.
  std::size_t addSegment(std::uint32_t type, std::uint32_t flags, std::uint64_t vaddr, std::uint64_t align);
  void attachSection(std::size_t segment, std::size_t section);
  // ".text": the words little endian, ALLOC+EXECINSTR, alignment 64, in a
  // readable and executable segment at the load address.
  void addText(const std::vector<std::uint32_t>& words);

  // A readable segment at address - gap holding ".dd_<name>" (gap zero
  // bytes, only when gap > 0) and ".wf_<name>"; a placeholder in a mapped
  // image is a NOBITS ".wf_" section of its encoded size. The waveform's
  // bytes are borrowed: they must stay alive until image() or save().
  void addWaveform(bool mapped, std::uint64_t gap, const ElfWaveform& waveform);

  // Room for this many more sections and segments: an image of 16000
  // waveforms otherwise regrows its tables a dozen times.
  void reserve(std::size_t sections, std::size_t segments);

  std::size_t sectionCount() const { return sections_.size(); }

  // False when the stream fails or the layout does not fit ELF32 (image past
  // 4 GiB, too many sections or segments, an address past 32 bits).
  bool save(std::ostream& out) const;
  // The file's bytes; empty when the layout does not fit.
  std::optional<std::vector<std::uint8_t>> image() const;

  // Charged a unit per byte image() copies (and per section), so that a stop
  // asked while a large image is made ends it by CompileCancelledException.
  // Must outlive image().
  void setCancelPoll(CancelPoll* poll) { poll_ = poll; }

  // Test seam: a lower bound than 4 GiB on the file size.
  void setImageSizeLimit(std::uint64_t limit) { imageSizeLimit_ = limit; }

private:
  struct Segment {
    std::uint32_t type;
    std::uint32_t flags;
    std::uint64_t vaddr;
    std::uint64_t align;
  };

  std::uint16_t type_;
  std::uint64_t loadAddress_ = 0;
  std::vector<ElfSectionSpec> sections_;  // 0 null, 1 ".shstrtab"
  std::vector<std::ptrdiff_t> segmentOf_;
  std::vector<Segment> segments_;
  // (segment, section) in the order they were attached; one flat list
  // instead of a small vector per segment.
  std::vector<std::pair<std::size_t, std::size_t>> attached_;
  std::uint64_t imageSizeLimit_ = std::uint64_t{1} << 32;
  CancelPoll* poll_ = nullptr;
};

}  // namespace qorvex::awg
