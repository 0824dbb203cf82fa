#include "api/common/transaction_gate.hpp"

#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

void TransactionGate::waitTurn(std::unique_lock<std::recursive_timed_mutex>& lock, std::chrono::milliseconds limit) {
  const auto mine = [this] { return owner_ == std::thread::id{} || owner_ == std::this_thread::get_id(); };
  if (mine()) return;
  switch (threading::waitInterruptibly(lock, ended_, std::chrono::steady_clock::now() + limit, mine)) {
    case threading::WaitEnd::satisfied:
      return;
    case threading::WaitEnd::interrupted:
      throw threading::WaitInterrupted();
    case threading::WaitEnd::timedOut:
      QX_THROW(ApiTimeoutException(
          PlainMessage("A transaction that another thread began on this session has not ended.")));
  }
}

void TransactionGate::open() noexcept { owner_ = std::this_thread::get_id(); }

void TransactionGate::close() noexcept {
  owner_ = std::thread::id{};
  ended_.notify_all();
}

}  // namespace qorvex
