#pragma once
// One entry of a getValues answer, decoded only when it is filled into an
// event. The events of one answer share one copy of it, held in plain memory,
// so that they may be filled and dropped on any thread.
#include "io/protocol/session/capnp/client/api_deserialization.hpp"
#include "io/protocol/session/client_connection.hpp"

#include <memory>
#include <optional>

namespace qorvex {

class SharedGetValuesAnswer;

class CapnProtoLazyNodeEvent final : public LazyNodeEvent {
public:
  CapnProtoLazyNodeEvent(std::shared_ptr<const SharedGetValuesAnswer> answer, std::size_t index);
  ~CapnProtoLazyNodeEvent() override;

  void fillEvent(QXEvent& event) override;
  bool isEmpty() const override;
  // True before the first fill and while a long vector has blocks left.
  bool hasMoreData() const;

private:
  std::shared_ptr<const SharedGetValuesAnswer> answer_;
  std::size_t index_;
  std::optional<StreamValueView> view_;
};

// One event per entry, in answer order; an answer without its list throws.
LazyNodeEvents lazilyConvertResponse(const qorvex_capnp::Session::GetValuesResults::Reader& response);

}  // namespace qorvex
