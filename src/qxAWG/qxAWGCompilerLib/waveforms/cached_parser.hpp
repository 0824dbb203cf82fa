#pragma once
// The parse cache of waveform text files: one ELF file per parsed file in a
// cache directory, found by the SHA-1 of the file's bytes and the decode
// family (integer cells decode differently on the Vornik generation), with
// least-recently-used eviction under a byte limit counted in file bytes.
//
// Several compiles (threads or processes) may share one directory: the index
// is changed only under an exclusive lock on "index.lock", re-read under it,
// and replaced through a temporary file and a rename, as are cache files.
// Nothing outside the cache's own file names is ever deleted; a damaged or
// inconsistent file is a miss.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorvex::awg {

enum class DecodeFamily : std::uint8_t { vornik, mosket };
DecodeFamily decodeFamilyOf(std::uint32_t deviceType);
const char* decodeFamilyName(DecodeFamily family);

struct CachedSignal {
  std::uint16_t channels = 0;
  std::vector<std::uint8_t> markerBits;
  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
  bool empty() const { return samples.empty(); }
};

// What identifies one state of a source file without reading it: a write
// changes its change time at least. Only a file last changed well before it
// was read gets one (a stamp taken within the file system's timestamp
// granularity of a write could outlive a second write); otherwise invalid.
struct SourceStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool valid() const { return changedNs != 0; }
  bool operator==(const SourceStamp&) const = default;
  // Of the file at path, or of an open descriptor; invalid when the file
  // changed less than two seconds ago or cannot be examined.
  static SourceStamp of(const std::string& path);
  static SourceStamp ofDescriptor(int fd);
  // Test seam: how long ago the last change must be (default two seconds).
  static void setSettleTime(std::int64_t nanoseconds);
};

class CachedParser {
public:
  using Digest = std::vector<std::uint32_t>;

  struct CacheEntry {
    std::string sourcePath;
    std::uint64_t size = 0;  // bytes of the cache file
    std::int64_t lastUse = 0;
    SourceStamp stamp;  // of sourcePath when its digest was taken
  };
  using Key = std::pair<Digest, DecodeFamily>;

  // Disabled with a limit of 0, an empty directory, or one that cannot be
  // created (one level; its parent must exist).
  CachedParser(std::uint64_t sizeLimit, const std::string& directory);

  bool enabled() const { return enabled_; }
  // SHA-1 of the file's bytes as five words; empty when disabled. A file
  // that cannot be opened hashes as empty input. An entry stored from this
  // very state of the file (same stamp) gives its digest without a read.
  Digest hashFile(const std::string& path) const;
  // SHA-1 of bytes already read; empty when disabled.
  Digest hashBytes(std::string_view bytes) const;
  // Empty when disabled, not cached, stale or damaged.
  CachedSignal load(const Digest& digest, DecodeFamily family);
  void store(const std::string& sourcePath, const Digest& digest, DecodeFamily family, const CachedSignal& signal,
             std::uint32_t playConfig, const SourceStamp& stamp = {});
  // Records that the file at sourcePath, in the state stamped, has the
  // digest of the entry's key (after a hit whose digest had to be read).
  void rememberStamp(const std::string& sourcePath, const Digest& digest, DecodeFamily family,
                     const SourceStamp& stamp);
  // Removes the index and the cache's own files, nothing else.
  void clear();

  // The entries as last read or written, and their total size.
  const std::map<Key, CacheEntry>& entries() const { return index_; }
  std::uint64_t totalSize() const;
  std::string cacheFilePath(const Digest& digest, DecodeFamily family) const;
  static std::string digestText(const Digest& digest);

  // Test seam: the clock of lastUse (seconds since the epoch).
  void setClock(std::int64_t (*clock)()) { clock_ = clock; }

private:
  class IndexLock;
  void readIndex();
  void writeIndex();
  bool prune();
  void forget(const Key& key);
  std::int64_t now() const;

  std::map<Key, CacheEntry> index_;
  std::set<Key> inUse_;
  bool enabled_ = false;
  std::uint64_t sizeLimit_;
  std::string directory_;
  std::string indexPath_;
  std::int64_t (*clock_)() = nullptr;
};

}  // namespace qorvex::awg
