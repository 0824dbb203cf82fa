#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/elf_format.hpp"

#include <algorithm>
#include <stdexcept>

namespace qorvex::awg {
namespace {

constexpr std::uint64_t fits32 = std::uint64_t{1} << 32;

std::uint64_t alignUp(std::uint64_t value, std::uint64_t align) {
  if (align <= 1) return value;
  return (value + align - 1) / align * align;
}

// The smallest offset >= from that agrees with vaddr modulo align.
std::uint64_t congruentOffset(std::uint64_t from, std::uint64_t vaddr, std::uint64_t align) {
  if (align <= 1) return from;
  const std::uint64_t want = vaddr % align;
  const std::uint64_t have = from % align;
  return from + (want + align - have) % align;
}

struct SectionLayout {
  std::uint64_t offset = 0;
  std::uint64_t address = 0;
  std::uint64_t size = 0;
  std::uint32_t nameOffset = 0;
};

struct SegmentLayout {
  std::uint64_t offset = 0;
  std::uint64_t filesz = 0;
  std::uint64_t memsz = 0;
  std::uint64_t align = 0;
};

}  // namespace

ElfWriter::ElfWriter(std::uint16_t type) : type_(type) {
  ElfSectionSpec null;
  null.type = elf::shtNull;
  null.addralign = 0;
  sections_.push_back(std::move(null));
  ElfSectionSpec names;
  names.name = ".shstrtab";
  names.type = elf::shtStrtab;
  names.addralign = 1;
  sections_.push_back(std::move(names));
  segmentOf_.assign(2, -1);
}

std::size_t ElfWriter::addSection(const std::string& name, const void* bytes, std::size_t size) {
  ElfSectionSpec spec;
  spec.name = name;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (size > 0) spec.bytes.assign(p, p + size);
  return addSection(std::move(spec));
}

std::size_t ElfWriter::addSection(ElfSectionSpec spec) {
  sections_.push_back(std::move(spec));
  segmentOf_.push_back(-1);
  return sections_.size() - 1;
}

std::size_t ElfWriter::addSegment(std::uint32_t type, std::uint32_t flags, std::uint64_t vaddr, std::uint64_t align) {
  segments_.push_back({type, flags, vaddr, align});
  return segments_.size() - 1;
}

void ElfWriter::attachSection(std::size_t segment, std::size_t section) {
  if (segment >= segments_.size()) throw std::out_of_range("ElfWriter::attachSection: no such segment");
  segmentOf_.at(section) = static_cast<std::ptrdiff_t>(segment);
  attached_.emplace_back(segment, section);
}

void ElfWriter::reserve(std::size_t sections, std::size_t segments) {
  sections_.reserve(sections_.size() + sections);
  segmentOf_.reserve(segmentOf_.size() + sections);
  attached_.reserve(attached_.size() + sections);
  segments_.reserve(segments_.size() + segments);
}

void ElfWriter::addText(const std::vector<std::uint32_t>& words) {
  ElfSectionSpec text;
  text.name = ".text";
  text.flags = elf::shfAlloc | elf::shfExecinstr;
  text.addralign = 64;
  text.bytes.resize(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) elf::store32(text.bytes.data() + 4 * i, words[i]);
  const auto section = addSection(std::move(text));
  const auto segment = addSegment(elf::ptLoad, elf::pfR | elf::pfX, loadAddress_, 64);
  attachSection(segment, section);
}

void ElfWriter::addWaveform(bool mapped, std::uint64_t gap, const ElfWaveform& w) {
  const auto segment = addSegment(elf::ptLoad, elf::pfR, w.address - gap, w.alignment);
  const bool nobits = mapped && w.placeholder;
  if (!nobits && gap > 0) {
    ElfSectionSpec fill;
    fill.name = ".dd_" + w.name;
    fill.flags = elf::shfAlloc;
    fill.addralign = w.alignment;
    fill.zeroBytes = gap;  // the image is zeroed before sections are copied in
    attachSection(segment, addSection(std::move(fill)));
  }
  ElfSectionSpec data;
  data.name = ".wf_" + w.name;
  data.flags = elf::shfAlloc;
  data.addralign = w.alignment;
  if (nobits) {
    data.type = elf::shtNobits;
    data.address = w.address;
    data.nobitsSize = w.encodedSize;
  } else {
    data.borrowed = w.encoded;
  }
  attachSection(segment, addSection(std::move(data)));
}

std::optional<std::vector<std::uint8_t>> ElfWriter::image() const {
  if (sections_.size() > elf::maxSections || segments_.size() > elf::maxSegments) return std::nullopt;

  // Section names, in section order.
  std::vector<SectionLayout> sl(sections_.size());
  std::size_t namesSize = 1;
  for (std::size_t i = 1; i < sections_.size(); ++i) namesSize += sections_[i].name.size() + 1;
  std::string names(1, '\0');
  names.reserve(namesSize);
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    sl[i].nameOffset = static_cast<std::uint32_t>(names.size());
    names += sections_[i].name;
    names += '\0';
  }
  if (names.size() >= fits32) return std::nullopt;
  auto sizeOf = [&](std::size_t i) -> std::uint64_t {
    if (i == 1) return names.size();
    const auto& s = sections_[i];
    if (s.type == elf::shtNobits) return s.nobitsSize;
    if (!s.borrowed.empty()) return s.borrowed.size();
    return s.bytes.empty() ? s.zeroBytes : s.bytes.size();
  };

  std::uint64_t cursor = elf::headerSize;
  const std::uint64_t phoff = segments_.empty() ? 0 : cursor;
  cursor += segments_.size() * elf::programHeaderSize;

  // The sections of each segment in attach order: a counting sort of the
  // attachments by segment.
  std::vector<std::size_t> firstOf(segments_.size() + 1, 0);
  for (const auto& [segment, section] : attached_) ++firstOf[segment + 1];
  for (std::size_t g = 0; g < segments_.size(); ++g) firstOf[g + 1] += firstOf[g];
  std::vector<std::size_t> members(attached_.size());
  {
    std::vector<std::size_t> fill(firstOf.begin(), firstOf.end() - 1);
    for (const auto& [segment, section] : attached_) members[fill[segment]++] = section;
  }

  std::vector<SegmentLayout> gl(segments_.size());
  for (std::size_t g = 0; g < segments_.size(); ++g) {
    const auto& seg = segments_[g];
    const std::span<const std::size_t> inSegment(members.data() + firstOf[g], firstOf[g + 1] - firstOf[g]);
    auto& lay = gl[g];
    lay.align = seg.align;
    for (const auto i : inSegment) lay.align = std::max<std::uint64_t>(lay.align, sections_[i].addralign);
    lay.offset = congruentOffset(cursor, seg.vaddr, lay.align);
    std::uint64_t fileEnd = 0;  // relative to the segment start
    std::uint64_t memEnd = 0;
    for (const auto i : inSegment) {
      const auto& s = sections_[i];
      const std::uint64_t size = sizeOf(i);
      sl[i].size = size;
      if (s.type == elf::shtNobits) {
        const std::uint64_t start = alignUp(memEnd, s.addralign);
        sl[i].offset = lay.offset + alignUp(fileEnd, s.addralign);
        sl[i].address = s.address ? *s.address : seg.vaddr + start;
        memEnd = start + size;
      } else {
        const std::uint64_t start = alignUp(std::max(fileEnd, memEnd), s.addralign);
        sl[i].offset = lay.offset + start;
        sl[i].address = s.address ? *s.address : seg.vaddr + start;
        fileEnd = start + size;
        memEnd = fileEnd;
      }
    }
    lay.filesz = fileEnd;
    lay.memsz = memEnd;
    cursor = std::max(cursor, lay.offset + fileEnd);
    if (seg.vaddr + lay.memsz > fits32) return std::nullopt;
  }

  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (segmentOf_[i] >= 0) continue;
    const auto& s = sections_[i];
    sl[i].size = sizeOf(i);
    sl[i].offset = alignUp(cursor, s.addralign);
    sl[i].address = s.address.value_or(0);
    if (s.type != elf::shtNobits) cursor = sl[i].offset + sl[i].size;
    if (sl[i].address + sl[i].size > fits32 && s.address) return std::nullopt;
  }

  const std::uint64_t shoff = alignUp(cursor, 4);
  const std::uint64_t total = shoff + sections_.size() * elf::sectionHeaderSize;
  if (total > imageSizeLimit_ || total > fits32 || loadAddress_ >= fits32) return std::nullopt;
  for (const auto& s : sections_)
    if ((s.type == elf::shtNobits && s.nobitsSize >= fits32) || s.zeroBytes >= fits32) return std::nullopt;

  if (poll_ != nullptr) poll_->check();
  // Zeroed in pieces charged to the poll, like the copies below.
  std::vector<std::uint8_t> out;
  out.reserve(total);
  constexpr std::size_t zeroPiece = std::size_t{1} << 20;
  while (out.size() < total) {
    const std::size_t n = std::min<std::uint64_t>(zeroPiece, total - out.size());
    out.resize(out.size() + n);
    if (poll_ != nullptr) poll_->charge(n);
  }
  auto* h = out.data();
  h[0] = 0x7f;
  h[1] = 'E';
  h[2] = 'L';
  h[3] = 'F';
  h[4] = 1;  // 32-bit
  h[5] = 1;  // little endian
  h[6] = 1;  // version; OS/ABI and ABI version stay 0
  elf::store16(h + 16, type_);
  elf::store16(h + 18, 0);  // e_machine
  elf::store32(h + 20, 1);
  elf::store32(h + 24, static_cast<std::uint32_t>(loadAddress_));
  elf::store32(h + 28, static_cast<std::uint32_t>(phoff));
  elf::store32(h + 32, static_cast<std::uint32_t>(shoff));
  elf::store32(h + 36, 0);
  elf::store16(h + 40, elf::headerSize);
  elf::store16(h + 42, elf::programHeaderSize);
  elf::store16(h + 44, static_cast<std::uint16_t>(segments_.size()));
  elf::store16(h + 46, elf::sectionHeaderSize);
  elf::store16(h + 48, static_cast<std::uint16_t>(sections_.size()));
  elf::store16(h + 50, 1);

  for (std::size_t g = 0; g < segments_.size(); ++g) {
    auto* p = out.data() + phoff + g * elf::programHeaderSize;
    const auto vaddr = static_cast<std::uint32_t>(segments_[g].vaddr);
    elf::store32(p + 0, segments_[g].type);
    elf::store32(p + 4, static_cast<std::uint32_t>(gl[g].offset));
    elf::store32(p + 8, vaddr);
    elf::store32(p + 12, vaddr);
    elf::store32(p + 16, static_cast<std::uint32_t>(gl[g].filesz));
    elf::store32(p + 20, static_cast<std::uint32_t>(gl[g].memsz));
    elf::store32(p + 24, segments_[g].flags);
    elf::store32(p + 28, static_cast<std::uint32_t>(gl[g].align));
  }

  // A section's bytes in pieces, each charged to the poll.
  auto copyInto = [&](std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    constexpr std::size_t piece = std::size_t{1} << 20;
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
      const std::size_t n = std::min(piece, bytes.size() - done);
      std::copy_n(bytes.data() + done, n, out.data() + offset + done);
      if (poll_ != nullptr) poll_->charge(n);
    }
  };
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    const auto& s = sections_[i];
    if (poll_ != nullptr) poll_->charge(elf::sectionHeaderSize);
    if (i == 1) {
      copyInto({reinterpret_cast<const std::uint8_t*>(names.data()), names.size()}, sl[i].offset);
    } else if (!s.borrowed.empty()) {
      copyInto(s.borrowed, sl[i].offset);
    } else if (s.type != elf::shtNobits && !s.bytes.empty()) {
      copyInto(s.bytes, sl[i].offset);
    }
    auto* p = out.data() + shoff + i * elf::sectionHeaderSize;
    elf::store32(p + 0, sl[i].nameOffset);
    elf::store32(p + 4, s.type);
    elf::store32(p + 8, s.flags);
    elf::store32(p + 12, static_cast<std::uint32_t>(sl[i].address));
    elf::store32(p + 16, static_cast<std::uint32_t>(sl[i].offset));
    elf::store32(p + 20, static_cast<std::uint32_t>(sl[i].size));
    elf::store32(p + 32, s.addralign);
  }
  return out;
}

bool ElfWriter::save(std::ostream& out) const {
  if (!out) return false;
  const auto bytes = image();
  if (!bytes) return false;
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(out);
}

}  // namespace qorvex::awg
