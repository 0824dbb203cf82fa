#pragma once
// The description of one chunk of node data. Shared by pointer between the
// chunk and whoever stamps or reads it (a module stamps one header on the
// newest chunk of several nodes).
#include <qorvex/records.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {

struct ChunkHeader {
  static constexpr std::uint32_t kFlagFinished = 0x1;
  static constexpr std::uint32_t kFlagValid = 0x8;
  static constexpr std::uint32_t kDefaultFlags = 0x38;
  static constexpr std::uint32_t kStatusSelected = 0x1;
  static constexpr std::uint32_t kStatusOwnColor = 0x2;
  static constexpr std::uint32_t kStatusOwnName = 0x4;

  // Every field zero, empty name.
  ChunkHeader() = default;
  // A module's header: systemtime now, created = changed = timestamp, flags 0x38.
  ChunkHeader(std::uint64_t timestamp, std::string name);

  bool isFinished() const noexcept { return (flags & kFlagFinished) != 0; }
  bool isHeaderValid() const noexcept { return (flags & kFlagValid) != 0; }
  void setFlag(std::uint32_t bits, bool on) noexcept { flags = on ? (flags | bits) : (flags & ~bits); }
  // moduleflags = (value << trailing zeros of mask) & mask; a zero mask changes nothing.
  void setModuleFlags(std::uint32_t mask, std::uint32_t value) noexcept;

  std::uint64_t systemtime = 0;
  std::uint64_t createdtimestamp = 0;
  std::uint64_t changedtimestamp = 0;
  std::uint32_t flags = 0;
  std::uint32_t moduleflags = 0;
  std::uint64_t chunksizebytes = 0;
  std::string name;
  std::uint32_t status = 0;
  std::uint32_t groupindex = 0;
  std::uint32_t color = 0;
  std::uint32_t activerow = 0;
  std::uint64_t triggernumber = 0;
  std::uint32_t gridrows = 0;
  std::uint32_t gridcols = 0;
  std::uint32_t unused = 0;  // always zero; carried by neither conversion
  std::uint32_t gridmode = 0;
  std::uint32_t gridoperation = 0;
  std::uint32_t griddirection = 0;
  std::uint32_t gridrepetitions = 0;
  double gridcoldelta = 0.0;
  double gridcoloffset = 0.0;
  double gridrowdelta = 0.0;
  double gridrowoffset = 0.0;
  double bandwidth = 0.0;
  double center = 0.0;
  double nenbw = 0.0;
};

// Sets all bytes of the record to zero.
void clearQXChunkHeader(QXChunkHeader* record) noexcept;
// Writes every field of the header into the record (at most 31 bytes of the
// name, always terminated); the reserved words are left as they are.
void copyToQXChunkHeader(QXChunkHeader* record, const std::shared_ptr<ChunkHeader>& header) noexcept;

}  // namespace qorvex
