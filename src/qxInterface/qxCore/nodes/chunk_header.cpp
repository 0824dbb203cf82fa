#include "qxInterface/qxCore/nodes/chunk_header.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace qorvex {

namespace {
std::uint64_t secondsSinceEpoch() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}
}  // namespace

ChunkHeader::ChunkHeader(std::uint64_t timestamp, std::string name_)
    : systemtime(secondsSinceEpoch()),
      createdtimestamp(timestamp),
      changedtimestamp(timestamp),
      flags(kDefaultFlags),
      name(std::move(name_)) {}

void ChunkHeader::setModuleFlags(std::uint32_t mask, std::uint32_t value) noexcept {
  if (mask == 0) return;
  moduleflags = (value << std::countr_zero(mask)) & mask;
}

void clearQXChunkHeader(QXChunkHeader* record) noexcept { std::memset(record, 0, sizeof(QXChunkHeader)); }

void copyToQXChunkHeader(QXChunkHeader* r, const std::shared_ptr<ChunkHeader>& header) noexcept {
  if (!r || !header) return;
  const ChunkHeader& h = *header;
  r->systemTime = h.systemtime;
  r->createdTimeStamp = h.createdtimestamp;
  r->changedTimeStamp = h.changedtimestamp;
  r->flags = h.flags;
  r->moduleFlags = h.moduleflags;
  r->status = h.status;
  r->chunkSizeBytes = h.chunksizebytes;
  r->triggerNumber = h.triggernumber;
  const std::size_t n = std::min(h.name.size(), sizeof(r->name) - 1);
  std::memcpy(r->name, h.name.data(), n);
  std::memset(r->name + n, 0, sizeof(r->name) - n);
  r->groupIndex = h.groupindex;
  r->color = h.color;
  r->activeRow = h.activerow;
  r->gridRows = h.gridrows;
  r->gridCols = h.gridcols;
  r->gridMode = h.gridmode;
  r->gridOperation = h.gridoperation;
  r->gridDirection = h.griddirection;
  r->gridRepetitions = h.gridrepetitions;
  r->gridColDelta = h.gridcoldelta;
  r->gridColOffset = h.gridcoloffset;
  r->gridRowDelta = h.gridrowdelta;
  r->gridRowOffset = h.gridrowoffset;
  r->bandwidth = h.bandwidth;
  r->center = h.center;
  r->nenbw = h.nenbw;
}

}  // namespace qorvex
