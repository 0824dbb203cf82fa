#include "qxInterface/qxCore/nodes/qx_node.hpp"

#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/node_errors.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <cstring>
#include <limits>
#include <string_view>

namespace qorvex {

namespace {

[[noreturn]] void throwIllegalMixing() { QX_THROW(QXException("Illegal mixing of types.")); }

}  // namespace

void QxNode::push_back(double) { throwIllegalMixing(); }
void QxNode::push_back(std::int64_t) { throwIllegalMixing(); }
void QxNode::push_back(const std::string&) { throwIllegalMixing(); }
void QxNode::push_back(const std::vector<double>&) { throwIllegalMixing(); }

void QxNode::appendData(const QXEvent&) { QX_THROW(QXException("Cannot assign data to QxNode.")); }

double QxNode::lastValue() const { return std::numeric_limits<double>::quiet_NaN(); }

void QxNode::setPath(const std::string& path) { path_ = asciiLowerCopy(path); }

void QxNode::setPathFromCString(const char* path) { path_ = asciiLowerCopy(path ? std::string(path) : std::string()); }

void QxNode::checkAppendOrigin(std::string_view origin) const {
  // Runs for every polled event: the texts are made only for the error.
  if (path_.empty() || asciiEqualIgnoringCase(path_, origin)) return;
  if (origin.empty()) {
    QX_THROW(QXException("Attempting to append data to node '" + path_ + "' from unspecified origin."));
  }
  QX_THROW(QXException("Attempting to append data from node `" + std::string(origin) + "' to node '" + path_ + "'."));
}

void QxNode::checkAppendOriginFromEvent(const char* eventPath) const {
  checkAppendOrigin(eventPath ? std::string_view(eventPath, ::strnlen(eventPath, sizeof(QXEvent::path)))
                              : std::string_view());
}

void QxNodeNone::accept(CoreNodeVisitor& visitor) { visitor.visit(*this); }

std::shared_ptr<QxNode> QxNodeNone::makeEmptyCopy() const {
  auto copy = std::make_shared<QxNodeNone>(isTimestamped());
  copyAttributesTo(*copy);
  return copy;
}

void QxNodeNone::growBy(std::uint64_t) { QX_THROW(QXException("qxNodeNone cannot grow.")); }
void QxNodeNone::setLastChunkHeader(const std::shared_ptr<ChunkHeader>&) { throwNoneHasNoChunks(); }
void QxNodeNone::setLastContinuousTime(const SampleLossState&) { throwNoneHasNoChunks(); }
void QxNodeNone::shiftBuffer() { throwNoneHasNoChunks(); }
void QxNodeNone::clearLastBuffer() { throwNoneHasNoChunks(); }
void QxNodeNone::split(std::vector<std::shared_ptr<QxNode>>&, const std::vector<SplitMarker>&,
                       const std::string&) const {
  throwNoneHasNoChunks();
}
void QxNodeNone::copyTo(std::shared_ptr<QxNode>, std::uint64_t) const { throwNoneHasNoChunks(); }
void QxNodeNone::copySelectedTo(std::shared_ptr<QxNode>, std::uint64_t) const { throwNoneHasNoChunks(); }
void QxNodeNone::transfer(std::shared_ptr<QxNode>, std::size_t) { throwNoneHasNoChunks(); }
void QxNodeNone::transferRecycle(std::shared_ptr<QxNode>, std::size_t) { throwNoneHasNoChunks(); }
void QxNodeNone::transferAndClear(std::shared_ptr<QxNode>, std::size_t) { throwNoneHasNoChunks(); }
void QxNodeNone::moveFirstChunkData(std::shared_ptr<QxNode>) { throwNoneHasNoChunks(); }
void QxNodeNone::removeEmptyChunks() { throwNoneHasNoChunks(); }
void QxNodeNone::removeUnfinishedChunks() { throwNoneHasNoChunks(); }
bool QxNodeNone::removeChunk(std::uint64_t) { throwNoneHasNoChunks(); }
bool QxNodeNone::makeDataChunk(const QxNode&, std::uint64_t, std::uint64_t, std::uint64_t, bool) {
  throwNoneHasNoChunks();
}
bool QxNodeNone::makeDataChunkResampled(const QxNode&, GridFillState&, std::uint64_t, std::uint64_t, std::uint64_t,
                                        std::uint64_t, std::int32_t, std::int32_t, bool, std::uint64_t,
                                        std::uint64_t, std::int32_t) {
  throwNoneHasNoChunks();
}
bool QxNodeNone::appendToDataChunk(const QxNode&, std::uint64_t, std::uint64_t, std::uint64_t, bool) {
  throwNoneHasNoChunks();
}

}  // namespace qorvex
