#include "io/protocol/session/binmsg/client/binmsg_lazy_node_event.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/api_deserialization.hpp"
#include "io/protocol/session/binmsg/client/node_data_check.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cstring>

namespace qorvex {

BinmsgLazyNodeEvent::~BinmsgLazyNodeEvent() {
  if (queueLife_.expired()) frame_.abandon();
}

namespace {
void checkIsValue(const SessionRawSequence& frame) {
  if (frame.type != kMsgNodeData) QX_THROW(QXException("The message sequence contents do not represent a node value."));
}
}  // namespace

void BinmsgLazyNodeEvent::fillEvent(QXEvent& event) {
  // After a disconnect the frame and its buffer are gone.
  if (queueLife_.expired()) {
    frame_.abandon();
    QX_THROW(ApiConnectionException());
  }
  const SessionRawSequence& frame = *frame_;
  checkIsValue(frame);
  BodyReader r(frame.data, frame.length);
  const std::uint16_t valueType = r.u16();
  const std::uint32_t count = r.u32();
  const std::uint16_t n = r.u16();
  if (n > 255)
    QX_THROW(QXException("The node path contained in the message sequence is too large: " + std::to_string(n) +
                         " bytes, more than the 255 bytes a poll event holds."));
  const std::uint8_t* path = r.take(n);
  checkValueBytesMatchCount(valueType, count, r.position(), r.remaining());
  event.valueType = valueType;
  event.count = count;
  std::memcpy(event.path, path, n);
  event.path[n] = '\0';
  setEventData(r.position(), r.end(), event);
}

}  // namespace qorvex
