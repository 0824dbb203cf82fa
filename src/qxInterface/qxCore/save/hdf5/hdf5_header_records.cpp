#include "qxInterface/qxCore/save/hdf5/hdf5_header_records.hpp"

#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/save/hdf5/hdf5_file_creator.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

#include <cstddef>
#include <cstring>

namespace qorvex {

namespace detail {

namespace {

struct Member {
  const char* name;
  std::size_t offset;
  hid_t type;  // 0: variable-length string
};

Hdf5Handle makeCompound(std::size_t size, std::initializer_list<Member> members) {
  Hdf5Handle compound(checkId(H5Tcreate(H5T_COMPOUND, size), "H5Tcreate", ""), H5Tclose);
  for (const auto& m : members) {
    if (m.type == 0) {
      Hdf5Handle text(checkId(H5Tcopy(H5T_C_S1), "H5Tcopy", m.name), H5Tclose);
      checkStatus(H5Tset_size(text.get(), H5T_VARIABLE), "H5Tset_size", m.name);
      checkStatus(H5Tinsert(compound.get(), m.name, m.offset, text.get()), "H5Tinsert", m.name);
    } else {
      checkStatus(H5Tinsert(compound.get(), m.name, m.offset, m.type), "H5Tinsert", m.name);
    }
  }
  return compound;
}

void writeRecord(hid_t file, const std::string& path, hid_t type, const void* record) {
  const hsize_t one = 1;
  Hdf5Handle space(checkId(H5Screate_simple(1, &one, nullptr), "H5Screate_simple", path), H5Sclose);
  Hdf5Handle dataset(
      checkId(H5Dcreate2(file, path.c_str(), type, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "H5Dcreate2",
              path),
      H5Dclose);
  // One record: a small conversion buffer, not the default megabyte that
  // would be allocated and cleared for every header.
  constexpr std::size_t kConversionBuffer = 4096;
  Hdf5Handle transfer(checkId(H5Pcreate(H5P_DATASET_XFER), "H5Pcreate", path), H5Pclose);
  checkStatus(H5Pset_buffer(transfer.get(), kConversionBuffer, nullptr, nullptr), "H5Pset_buffer", path);
  checkStatus(H5Dwrite(dataset.get(), type, H5S_ALL, H5S_ALL, transfer.get(), record), "H5Dwrite", path);
}

}  // namespace

#define QX_MEMBER(name, type) Member{#name, offsetof(ChunkHeaderRecord, name), type}
Hdf5Handle makeChunkHeaderType() {
  return makeCompound(sizeof(ChunkHeaderRecord),
                      {QX_MEMBER(activerow, H5T_NATIVE_UINT32), QX_MEMBER(bandwidth, H5T_NATIVE_DOUBLE),
                       QX_MEMBER(center, H5T_NATIVE_DOUBLE), QX_MEMBER(changedtimestamp, H5T_NATIVE_UINT64),
                       QX_MEMBER(chunksizebytes, H5T_NATIVE_UINT64), QX_MEMBER(color, H5T_NATIVE_UINT32),
                       QX_MEMBER(createdtimestamp, H5T_NATIVE_UINT64), QX_MEMBER(dataloss, H5T_NATIVE_UINT8),
                       QX_MEMBER(flags, H5T_NATIVE_UINT32), QX_MEMBER(gridcoldelta, H5T_NATIVE_DOUBLE),
                       QX_MEMBER(gridcoloffset, H5T_NATIVE_DOUBLE), QX_MEMBER(gridcols, H5T_NATIVE_UINT32),
                       QX_MEMBER(griddirection, H5T_NATIVE_UINT32), QX_MEMBER(gridmode, H5T_NATIVE_UINT32),
                       QX_MEMBER(gridoperation, H5T_NATIVE_UINT32), QX_MEMBER(gridrepetitions, H5T_NATIVE_UINT32),
                       QX_MEMBER(gridrowdelta, H5T_NATIVE_DOUBLE), QX_MEMBER(gridrowoffset, H5T_NATIVE_DOUBLE),
                       QX_MEMBER(gridrows, H5T_NATIVE_UINT32), QX_MEMBER(groupindex, H5T_NATIVE_UINT32),
                       QX_MEMBER(mindelta, H5T_NATIVE_UINT64), QX_MEMBER(moduleflags, H5T_NATIVE_UINT32),
                       QX_MEMBER(name, 0), QX_MEMBER(nenbw, H5T_NATIVE_DOUBLE),
                       QX_MEMBER(ratechange, H5T_NATIVE_UINT8), QX_MEMBER(status, H5T_NATIVE_UINT32),
                       QX_MEMBER(systemtime, H5T_NATIVE_UINT64), QX_MEMBER(trigger, H5T_NATIVE_UINT64),
                       QX_MEMBER(triggernumber, H5T_NATIVE_UINT64)});
}
#undef QX_MEMBER

#define QX_MEMBER(name, type) Member{#name, offsetof(SweeperHeaderRecord, name), type}
Hdf5Handle makeSweeperHeaderType() {
  return makeCompound(sizeof(SweeperHeaderRecord),
                      {QX_MEMBER(samplecount, H5T_NATIVE_UINT64), QX_MEMBER(flags, H5T_NATIVE_UINT8),
                       QX_MEMBER(sampleformat, H5T_NATIVE_UINT8), QX_MEMBER(sweepmode, H5T_NATIVE_UINT8),
                       QX_MEMBER(bandwidthmode, H5T_NATIVE_UINT8)});
}
#undef QX_MEMBER

ChunkHeaderRecord makeChunkHeaderRecord(const ChunkHeader& header, const SampleLossState& chunk) {
  ChunkHeaderRecord r;
  std::memset(&r, 0, sizeof r);
  r.activerow = header.activerow;
  r.bandwidth = header.bandwidth;
  r.center = header.center;
  r.changedtimestamp = header.changedtimestamp;
  r.chunksizebytes = header.chunksizebytes;
  r.color = header.color;
  r.createdtimestamp = header.createdtimestamp;
  r.dataloss = chunk.dataloss ? 1 : 0;
  r.flags = header.flags;
  r.gridcoldelta = header.gridcoldelta;
  r.gridcoloffset = header.gridcoloffset;
  r.gridcols = header.gridcols;
  r.griddirection = header.griddirection;
  r.gridmode = header.gridmode;
  r.gridoperation = header.gridoperation;
  r.gridrepetitions = header.gridrepetitions;
  r.gridrowdelta = header.gridrowdelta;
  r.gridrowoffset = header.gridrowoffset;
  r.gridrows = header.gridrows;
  r.groupindex = header.groupindex;
  r.mindelta = chunk.mindelta;
  r.moduleflags = header.moduleflags;
  r.name = header.name.c_str();
  r.nenbw = header.nenbw;
  r.ratechange = chunk.ratechange ? 1 : 0;
  r.status = header.status;
  r.systemtime = header.systemtime;
  r.trigger = chunk.trigger;
  r.triggernumber = header.triggernumber;
  return r;
}

SweeperHeaderRecord makeSweeperHeaderRecord(const CoreSweeperWave& wave) {
  SweeperHeaderRecord r;
  std::memset(&r, 0, sizeof r);
  r.samplecount = wave.samplecount;
  r.flags = wave.flags;
  r.sampleformat = wave.sampleformat;
  r.sweepmode = wave.sweepmode;
  r.bandwidthmode = wave.bandwidthmode;
  return r;
}

}  // namespace detail

void HDF5FileCreator::writeChunkHeader(const ChunkHeader& header, const SampleLossState& chunk,
                                       const std::string& groupPath) {
  const auto path = groupPath + "/chunkheader";
  ensureGroup(groupPath);  // known from the columns: no lookup level by level
  if (memberExists(path)) return;
  const auto record = detail::makeChunkHeaderRecord(header, chunk);
  auto type = detail::makeChunkHeaderType();
  detail::writeRecord(file(), path, type.get(), &record);
}

void HDF5FileCreator::writeSweeperHeader(const CoreSweeperWave& wave, const std::string& groupPath) {
  const auto path = groupPath + "/sweeperheader";
  ensureGroup(groupPath);  // known from the columns: no lookup level by level
  if (memberExists(path)) return;
  const auto record = detail::makeSweeperHeaderRecord(wave);
  auto type = detail::makeSweeperHeaderType();
  detail::writeRecord(file(), path, type.get(), &record);
}

}  // namespace qorvex
