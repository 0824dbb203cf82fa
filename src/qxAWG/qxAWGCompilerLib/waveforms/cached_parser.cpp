#include "qxAWG/qxAWGCompilerLib/waveforms/cached_parser.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/open_regular_file.hpp"
#include "logging/logger.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_writer.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/sha1_digest.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"


#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace qorvex::awg {

namespace {

constexpr const char* formatVersion = "3";
constexpr const char* indexHeader = "qorvex-wave-cache 2";
constexpr const char* indexName = "index";
constexpr const char* lockName = "index.lock";

// The only names the cache ever deletes: its files and their temporaries.
const std::regex& ownFileName() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& pattern =
      *new std::regex("csv[0-9a-f]{40}_(vornik|mosket)\\.wave(\\.tmp[0-9a-f.]+)?|index\\.tmp[0-9a-f.]+");
  return pattern;
}

std::string temporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp%x.%zx.%x", static_cast<unsigned>(::getpid()),
                std::hash<std::thread::id>{}(std::this_thread::get_id()), counter.fetch_add(1));
  return path + suffix;
}

// Writes the bytes to a temporary beside path and renames it over path, so
// a reader sees the old file or the new one, never half of one.
bool replaceFile(const std::string& path, const void* bytes, std::size_t size) {
  const std::string tmp = temporaryName(path);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size)) || !out.flush()) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

bool parseDigest(const std::string& text, CachedParser::Digest& digest) {
  if (text.size() != 40) return false;
  digest.assign(5, 0);
  for (std::size_t i = 0; i < 40; ++i) {
    const char c = text[i];
    unsigned v;
    if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
    else return false;
    digest[i / 8] = (digest[i / 8] << 4) | v;
  }
  return true;
}

std::string sectionText(const ElfReader& reader, const std::string& name) {
  const auto& s = reader.getSection(name);
  return std::string(s.data.begin(), s.data.end());
}

// Past the timestamp granularity of common file systems (one or two
// seconds) and the coarse clock the kernel stamps writes with.
std::atomic<std::int64_t> settleTime{2'000'000'000};

SourceStamp stampOf(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return {};
  const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t settled = settleTime.load(std::memory_order_relaxed);
  const std::int64_t modified = ns(info.st_mtim), changed = ns(info.st_ctim);
  if (changed == 0 || changed > now - settled || modified > now - settled) return {};
  return SourceStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size), modified, changed};
}

}  // namespace

SourceStamp SourceStamp::of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? stampOf(info) : SourceStamp{};
}

void SourceStamp::setSettleTime(std::int64_t nanoseconds) { settleTime.store(nanoseconds, std::memory_order_relaxed); }

SourceStamp SourceStamp::ofDescriptor(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? stampOf(info) : SourceStamp{};
}

DecodeFamily decodeFamilyOf(std::uint32_t deviceType) {
  return (deviceType == deviceVarnLI || deviceType == deviceVarnQA) ? DecodeFamily::vornik : DecodeFamily::mosket;
}

const char* decodeFamilyName(DecodeFamily family) { return family == DecodeFamily::vornik ? "vornik" : "mosket"; }

// Exclusive lock on the directory's lock file for one read-modify-write of
// the index; works between threads too, since every holder opens its own
// file description.
class CachedParser::IndexLock {
public:
  explicit IndexLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~IndexLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;
  bool held() const { return fd_ >= 0; }

private:
  int fd_;
};

CachedParser::CachedParser(std::uint64_t sizeLimit, const std::string& directory)
    : sizeLimit_(sizeLimit), directory_(directory), indexPath_((fs::path(directory) / indexName).string()) {
  enabled_ = sizeLimit_ > 0 && !directory_.empty();
  if (!enabled_) return;
  std::error_code ec;
  fs::create_directory(directory_, ec);
  if (ec || !fs::is_directory(directory_)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    QX_LOG(warning) << "Couldn't create waveform cache directory: " << ec.message() << " (" << ec.category().name()
                    << ":" << ec.value() << ")";
    enabled_ = false;
    return;
  }
  IndexLock lock((fs::path(directory_) / lockName).string());
  readIndex();
  if (totalSize() > sizeLimit_) prune();
}

std::int64_t CachedParser::now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string CachedParser::digestText(const Digest& digest) {
  std::string text;
  char buffer[9];
  for (auto w : digest) {
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(w));
    text += buffer;
  }
  return text;
}

std::string CachedParser::cacheFilePath(const Digest& digest, DecodeFamily family) const {
  return (fs::path(directory_) / ("csv" + digestText(digest) + "_" + decodeFamilyName(family) + ".wave")).string();
}

std::uint64_t CachedParser::totalSize() const {
  std::uint64_t total = 0;
  for (const auto& [key, entry] : index_) total += entry.size;
  return total;
}

CachedParser::Digest CachedParser::hashFile(const std::string& path) const {
  if (!enabled_) return {};
  if (const SourceStamp stamp = SourceStamp::of(path); stamp.valid()) {
    for (const auto& [key, entry] : index_)
      if (entry.stamp == stamp && entry.sourcePath == path) return key.first;
  }
  Sha1 hash;
  const int fd = openRegularFile(path.c_str());
  if (fd >= 0) {
    std::vector<char> block(1 << 16);
    for (;;) {
      const ssize_t got = ::read(fd, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      hash.update(block.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
  }
  const auto words = hash.finish();
  return Digest(words.begin(), words.end());
}

CachedParser::Digest CachedParser::hashBytes(std::string_view bytes) const {
  if (!enabled_) return {};
  const auto words = Sha1::of(bytes.data(), bytes.size());
  return Digest(words.begin(), words.end());
}

// The index is ours: a header line, then one entry per line with the source
// path last. A damaged header empties the cache; a damaged line is dropped.
void CachedParser::readIndex() {
  index_.clear();
  std::ifstream in(indexPath_);
  if (!in) return;
  std::string line;
  if (!std::getline(in, line) || line != indexHeader) {
    clear();
    return;
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string digestField, familyField;
    CacheEntry entry;
    SourceStamp& stamp = entry.stamp;
    if (!(fields >> digestField >> familyField >> entry.size >> entry.lastUse >> stamp.device >> stamp.inode >>
          stamp.size >> stamp.modifiedNs >> stamp.changedNs))
      continue;
    Digest digest;
    if (!parseDigest(digestField, digest)) continue;
    DecodeFamily family;
    if (familyField == "vornik") family = DecodeFamily::vornik;
    else if (familyField == "mosket") family = DecodeFamily::mosket;
    else continue;
    if (fields.peek() == ' ') fields.get();
    std::getline(fields, entry.sourcePath);
    index_[{digest, family}] = entry;
  }
}

void CachedParser::writeIndex() {
  std::string text = std::string(indexHeader) + "\n";
  for (const auto& [key, entry] : index_) {
    const SourceStamp& stamp = entry.stamp;
    text += digestText(key.first) + " " + decodeFamilyName(key.second) + " " + std::to_string(entry.size) + " " +
            std::to_string(entry.lastUse) + " " + std::to_string(stamp.device) + " " + std::to_string(stamp.inode) +
            " " + std::to_string(stamp.size) + " " + std::to_string(stamp.modifiedNs) + " " +
            std::to_string(stamp.changedNs) + " " + entry.sourcePath + "\n";
  }
  if (!replaceFile(indexPath_, text.data(), text.size()))
    QX_LOG(warning) << "Couldn't write waveform cache index " << indexPath_;
}

void CachedParser::forget(const Key& key) {
  std::error_code ec;
  fs::remove(cacheFilePath(key.first, key.second), ec);
  index_.erase(key);
}

bool CachedParser::prune() {
  std::vector<std::pair<Key, CacheEntry>> byAge(index_.begin(), index_.end());
  std::stable_sort(byAge.begin(), byAge.end(),
                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
  std::uint64_t total = totalSize();
  bool blocked = false;
  for (const auto& [key, entry] : byAge) {
    if (total <= sizeLimit_) break;
    if (inUse_.count(key)) {
      blocked = true;
      break;
    }
    forget(key);
    total -= entry.size;
  }
  writeIndex();
  return blocked;
}

void CachedParser::clear() {
  index_.clear();
  std::error_code ec;
  fs::remove(indexPath_, ec);
  for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::regex_match(name, ownFileName())) fs::remove(it->path(), ec);
  }
}

CachedSignal CachedParser::load(const Digest& digest, DecodeFamily family) {
  if (!enabled_ || digest.size() != 5) return {};
  const Key key{digest, family};
  try {
    IndexLock lock((fs::path(directory_) / lockName).string());
    readIndex();
    const auto found = index_.find(key);
    if (found == index_.end()) return {};
    const std::string path = cacheFilePath(digest, family);
    CachedSignal result;
    bool valid = false;
    try {
      ElfReader reader(path, std::max<std::uint64_t>(sizeLimit_, 1));
      const bool fresh = sectionText(reader, ".format") == formatVersion &&
                         sectionText(reader, ".file_name") == found->second.sourcePath &&
                         fs::last_write_time(found->second.sourcePath) <= fs::last_write_time(path);
      const auto& channels = reader.getSection(".channels").data;
      const auto& markerBits = reader.getSection(".marker_bits").data;
      const auto& data = reader.getSection(".data").data;
      const auto& markers = reader.getSection(".marker").data;
      if (fresh && channels.size() == 4) {
        const std::uint32_t c = channels[0] | channels[1] << 8 | channels[2] << 16 | std::uint32_t{channels[3]} << 24;
        const std::uint64_t values = data.size() / 8;
        // Every count must agree, or the file is not ours to trust.
        if (c > 0 && c <= 0xFFFF && markerBits.size() == c && data.size() % 8 == 0 && values % c == 0 &&
            markers.size() == values && values > 0) {
          result.channels = static_cast<std::uint16_t>(c);
          result.markerBits.assign(markerBits.begin(), markerBits.end());
          result.samples.resize(values);
          std::memcpy(result.samples.data(), data.data(), data.size());
          result.markers.assign(markers.begin(), markers.end());
          valid = true;
        }
      }
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      valid = false;  // missing, torn, foreign or stale: a miss
    }
    if (!valid) {
      forget(key);
      writeIndex();
      return {};
    }
    found->second.lastUse = now();
    inUse_.insert(key);
    writeIndex();
    return result;
  } catch (const std::bad_alloc&) {
    clear();
    return {};
  }
}

void CachedParser::store(const std::string& sourcePath, const Digest& digest, DecodeFamily family,
                         const CachedSignal& signal, std::uint32_t playConfig, const SourceStamp& stamp) {
  if (!enabled_ || digest.size() != 5 || signal.samples.empty()) return;
  // The index keeps one entry per line.
  if (sourcePath.find('\n') != std::string::npos || sourcePath.find('\r') != std::string::npos) return;
  try {
    ElfWriter writer(3);
    writer.addSection(".format", formatVersion, 1);
    writer.addSection(".file_name", sourcePath.data(), sourcePath.size());
    const std::uint32_t channels = signal.channels;
    std::uint8_t channelBytes[4];
    for (int i = 0; i < 4; ++i) channelBytes[i] = static_cast<std::uint8_t>(channels >> (8 * i));
    writer.addSection(".channels", channelBytes, 4);
    writer.addSection(".marker_bits", signal.markerBits.data(), signal.markerBits.size());
    writer.addSection(".data", signal.samples.data(), signal.samples.size() * sizeof(double));
    writer.addSection(".marker", signal.markers.data(), signal.markers.size());
    const std::string config = std::to_string(playConfig);
    writer.addSection(".config", config.data(), config.size());
    const auto image = writer.image();
    if (!image || image->size() > sizeLimit_) return;

    IndexLock lock((fs::path(directory_) / lockName).string());
    readIndex();
    const Key key{digest, family};
    if (index_.count(key)) forget(key);
    index_[key] = CacheEntry{sourcePath, image->size(), now(), stamp};
    if (totalSize() > sizeLimit_) {
      // Our new entry is not in use yet: prune may take older entries only.
      const CacheEntry mine = index_[key];
      index_.erase(key);
      std::uint64_t limit = sizeLimit_;
      sizeLimit_ = limit - std::min(limit, mine.size);
      const bool blocked = prune();
      sizeLimit_ = limit;
      if (blocked) return;
      index_[key] = mine;
    }
    if (!replaceFile(cacheFilePath(digest, family), image->data(), image->size())) {
      index_.erase(key);
      writeIndex();
      return;
    }
    inUse_.insert(key);
    writeIndex();
  } catch (const std::bad_alloc&) {
    enabled_ = false;
  }
}

void CachedParser::rememberStamp(const std::string& sourcePath, const Digest& digest, DecodeFamily family,
                                 const SourceStamp& stamp) {
  if (!enabled_ || !stamp.valid()) return;
  // The index as the load just read it usually has the stamp already.
  if (const auto known = index_.find(Key{digest, family}); known != index_.end() && known->second.stamp == stamp) return;
  IndexLock lock((fs::path(directory_) / lockName).string());
  readIndex();
  const auto found = index_.find(Key{digest, family});
  if (found == index_.end() || found->second.sourcePath != sourcePath || found->second.stamp == stamp) return;
  found->second.stamp = stamp;
  writeIndex();
}

}  // namespace qorvex::awg
