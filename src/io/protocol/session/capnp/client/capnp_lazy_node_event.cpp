#include "io/protocol/session/capnp/client/capnp_lazy_node_event.hpp"

#include "io/protocol/session/capnp/client/event_filler.hpp"
#include "utils/exception/qx_exception.hpp"

#include <capnp/message.h>
#include <capnp/serialize.h>

#include <cstring>

namespace qorvex {

using ResultEntry = qorvex_capnp::Result<qorvex_capnp::AnnotatedValue, qorvex_capnp::Error>;

// The answer's struct copied into one flat array.
class SharedGetValuesAnswer {
public:
  explicit SharedGetValuesAnswer(qorvex_capnp::Session::GetValuesResults::Reader source) {
    const std::size_t words = source.totalSize().wordCount + 1;
    words_ = kj::heapArray<capnp::word>(words);
    std::memset(words_.begin(), 0, words * sizeof(capnp::word));
    capnp::FlatMessageBuilder builder(words_);
    builder.setRoot(source);
    reader_ = capnp::readMessageUnchecked<qorvex_capnp::Session::GetValuesResults>(words_.begin());
  }
  capnp::List<ResultEntry>::Reader entries() const { return reader_.getResult(); }

private:
  kj::Array<capnp::word> words_;
  qorvex_capnp::Session::GetValuesResults::Reader reader_;
};

CapnProtoLazyNodeEvent::CapnProtoLazyNodeEvent(std::shared_ptr<const SharedGetValuesAnswer> answer, std::size_t index)
    : answer_(std::move(answer)), index_(index) {}

CapnProtoLazyNodeEvent::~CapnProtoLazyNodeEvent() = default;

void CapnProtoLazyNodeEvent::fillEvent(QXEvent& event) {
  const ResultEntry::Reader entry = answer_->entries()[static_cast<unsigned>(index_)];
  switch (entry.which()) {
    case ResultEntry::ERR: event.valueType = 0; rethrowServerError(entry.getErr());
    case ResultEntry::OK:
      if (!view_) view_.emplace(entry.getOk());
      fillEventFromValue(*view_, event);
      return;
  }
  throwUnknownResultMember();
}

bool CapnProtoLazyNodeEvent::isEmpty() const { return false; }

bool CapnProtoLazyNodeEvent::hasMoreData() const { return !view_ || !view_->fullyDelivered(); }

LazyNodeEvents lazilyConvertResponse(const qorvex_capnp::Session::GetValuesResults::Reader& response) {
  if (!response.hasResult()) throwEmptyResponse();
  auto answer = std::make_shared<const SharedGetValuesAnswer>(response);
  const std::size_t count = answer->entries().size();
  LazyNodeEvents events;
  events.reserve(count);
  for (std::size_t i = 0; i < count; ++i) events.push_back(std::make_unique<CapnProtoLazyNodeEvent>(answer, i));
  return events;
}

}  // namespace qorvex
