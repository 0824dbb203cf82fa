#pragma once
// The value record of vector nodes and the assembly of the transfer blocks
// in which the data server sends a vector.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

using ByteBuffer = std::vector<std::uint8_t>;
using SharedByteBuffer = std::shared_ptr<ByteBuffer>;

struct ExtraHeaderVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  friend bool operator==(const ExtraHeaderVersion&, const ExtraHeaderVersion&) = default;
};

// "major.minor.build"
std::string printVersionTriple(const ExtraHeaderVersion& version);
// major * 32 + minor in the low byte.
std::uint8_t packedExtraHeaderVersion(const ExtraHeaderVersion& version) noexcept;

// Assembly state of the block sequence in progress.
struct VectorTransferAssembler {
  std::uint8_t done = 0;
  std::uint8_t valid = 0;
  std::uint32_t elementType = 0;
  std::uint32_t blocksTaken = 0;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::uint32_t sequence = 0;
  std::uint64_t timestamp = 0;
  std::uint8_t extraHeaderInfo = 0;
  std::uint32_t versionMajor = 0;
  std::uint32_t versionMinor = 0;
  std::uint32_t versionBuild = 0;
  std::uint32_t extraHeaderSize = 0;
  std::uint64_t extraHeaderPending = 0;
  ByteBuffer data;
  ByteBuffer extraHeader;

  void reset();
};

// Layout of one transfer block record in the event value area.
inline constexpr std::size_t kTransferBlockHeaderSize = 296;  // payload offset
inline constexpr std::size_t kTransferBlockStride = 304;      // records of one event

class CoreVectorData {
public:
  static constexpr std::uint8_t kFlagTransferFailed = 2;

  CoreVectorData();
  // Copies share the two buffers and start with a cleared transfer state.
  CoreVectorData(const CoreVectorData& other);
  CoreVectorData& operator=(const CoreVectorData& other);
  CoreVectorData(CoreVectorData&&) noexcept = default;
  CoreVectorData& operator=(CoreVectorData&&) noexcept = default;
  virtual ~CoreVectorData() = default;

  static CoreVectorData defaultConstruct() { return CoreVectorData(); }
  static CoreVectorData copyConstruct(const CoreVectorData& other) { return CoreVectorData(other); }

  // Decodes the extra header in the Brisk records; nothing here.
  virtual void decodeExtraHeader() {}

  // Takes header, buffers and version of `other`; decodes the extra header
  // when it is not empty. The transfer state stays.
  void assignFrom(const CoreVectorData& other);
  bool assignAndDecode(const CoreVectorData& other) {
    assignFrom(other);
    return true;
  }

  // Feeds one transfer block of at most `available` readable bytes. Returns
  // true when a transfer ended with it (completed, or failed: flags 2).
  // Problems are logged, never thrown (decodeExtraHeader may throw).
  bool addTransferBlock(const std::uint8_t* block, std::size_t available);

  std::uint64_t elementCount() const noexcept;
  bool hasValidData() const noexcept { return (flags & kFlagTransferFailed) == 0 && timestamp != 0; }
  const SharedByteBuffer& extraHeader() const noexcept { return extraHeader_; }
  const SharedByteBuffer& data() const noexcept { return data_; }
  const ExtraHeaderVersion& extraHeaderVersion() const noexcept { return version; }
  const VectorTransferAssembler& transferState() const noexcept { return transfer_; }

  void setData(SharedByteBuffer data) { data_ = std::move(data); }
  void setExtraHeader(SharedByteBuffer header) { extraHeader_ = std::move(header); }

  std::uint64_t timestamp = 0;
  std::uint8_t flags = 0;
  std::uint32_t elementType = 0;
  std::uint8_t extraHeaderInfo = 0;
  ExtraHeaderVersion version;

private:
  bool checkBlock(std::uint32_t blockNumber, std::uint64_t offset, std::uint64_t total,
                  std::uint32_t sequence, std::uint32_t elementType, std::uint8_t blockFlags);
  void startTransfer(const std::uint8_t* block);
  bool finish();

  SharedByteBuffer data_;
  SharedByteBuffer extraHeader_;
  VectorTransferAssembler transfer_;
};

// One signed 32-bit integer per element (see the element type rules); empty
// for complex and unknown types and for an absent buffer.
std::vector<std::int32_t> toInt32Vector(std::uint32_t elementType, const SharedByteBuffer& data);

}  // namespace qorvex
