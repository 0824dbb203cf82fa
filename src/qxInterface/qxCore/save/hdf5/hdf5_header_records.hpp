#pragma once
// The one-element compound records of a node group: "chunkheader" (200
// bytes, 29 members) and "sweeperheader" (16 bytes), laid out the same in
// memory and in the file.
#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"

#include <cstddef>
#include <cstdint>

namespace qorvex {

struct ChunkHeader;
struct SampleLossState;
class CoreSweeperWave;

namespace detail {

struct ChunkHeaderRecord {
  std::uint32_t activerow;
  double bandwidth;
  std::uint64_t reserved16;
  double center;
  std::uint64_t changedtimestamp;
  std::uint64_t chunksizebytes;
  std::uint32_t color;
  std::uint64_t createdtimestamp;
  std::uint8_t dataloss;
  std::uint32_t flags;
  double gridcoldelta;
  double gridcoloffset;
  std::uint32_t gridcols;
  std::uint32_t griddirection;
  std::uint32_t gridmode;
  std::uint32_t gridoperation;
  std::uint32_t gridrepetitions;
  std::uint32_t reserved108;
  double gridrowdelta;
  double gridrowoffset;
  std::uint32_t gridrows;
  std::uint32_t groupindex;
  std::uint64_t mindelta;
  std::uint32_t moduleflags;
  std::uint32_t reserved148;
  const char* name;
  double nenbw;
  std::uint8_t ratechange;
  std::uint32_t status;
  std::uint64_t systemtime;
  std::uint64_t trigger;
  std::uint64_t triggernumber;
};
static_assert(sizeof(ChunkHeaderRecord) == 200);
static_assert(offsetof(ChunkHeaderRecord, center) == 24 && offsetof(ChunkHeaderRecord, dataloss) == 64 &&
              offsetof(ChunkHeaderRecord, flags) == 68 && offsetof(ChunkHeaderRecord, gridrowdelta) == 112 &&
              offsetof(ChunkHeaderRecord, mindelta) == 136 && offsetof(ChunkHeaderRecord, name) == 152 &&
              offsetof(ChunkHeaderRecord, ratechange) == 168 && offsetof(ChunkHeaderRecord, status) == 172 &&
              offsetof(ChunkHeaderRecord, triggernumber) == 192);

struct SweeperHeaderRecord {
  std::uint64_t samplecount;
  std::uint8_t flags;
  std::uint8_t sampleformat;
  std::uint8_t sweepmode;
  std::uint8_t bandwidthmode;
  std::uint8_t padding[4];
};
static_assert(sizeof(SweeperHeaderRecord) == 16 && offsetof(SweeperHeaderRecord, bandwidthmode) == 11);

Hdf5Handle makeChunkHeaderType();
Hdf5Handle makeSweeperHeaderType();
// Every byte without a member is zero; `name` points into `header`.
ChunkHeaderRecord makeChunkHeaderRecord(const ChunkHeader& header, const SampleLossState& chunk);
SweeperHeaderRecord makeSweeperHeaderRecord(const CoreSweeperWave& wave);

}  // namespace detail
}  // namespace qorvex
