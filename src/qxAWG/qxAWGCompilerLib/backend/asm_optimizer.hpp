#pragma once
// Rewrites the instruction list before assembly: unreachable code, branches
// to the next label, redundant labels, constant loads, dead writes and
// moves, and the packing of virtual registers onto the device's registers
// (constants reloaded near their readers when registers run out).
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qorvex::awg {

class OptimizeException : public std::exception {
public:
  explicit OptimizeException(std::string message = {}, std::int32_t line = -1)
      : message_(std::move(message)), line_(line) {}
  const char* what() const noexcept override { return message_.empty() ? "Optimize Exception" : message_.c_str(); }
  std::int32_t line() const noexcept { return line_; }

private:
  std::string message_;
  std::int32_t line_;
};

// The kept instructions (see AsmOptimizer::keptInstructionCount) of a list
// fed in order, while it is still being made: code behind an unconditional
// jump counts again only at a label that a branch fed so far names. A later
// branch can only make more code reachable, so the count stays at or below
// what removeUnreachable leaves of the whole list.
class KeptInstructionBound {
public:
  void feed(const AsmList& entries);
  // Feeds the entries of a list that only grows at its end, from the first
  // not fed yet, once they could take the count past limit: until then they
  // bound it themselves (each adds at most one). A deep nest so feeds its
  // entries where the count can matter, not once at every level around them.
  void feedNewEntriesNear(const AsmList& list, std::size_t limit);
  // The entries of that list before index are not its to feed.
  void startAt(std::size_t index) { fed_ = index; }
  std::size_t count() const { return count_; }

private:
  void feed(AsmList::const_iterator begin, AsmList::const_iterator end);

  std::unordered_set<std::string> targets_;
  std::size_t fed_ = 0;
  bool unreachable_ = false;
  std::size_t count_ = 0;
};

class AsmOptimizer {
public:
  enum Pass : std::uint8_t {
    passBranchToNext = 1,
    passLabels = 2,
    passUnreachable = 4,
    passConstants = 8,
    passRegisters = 16,
  };
  using MessageCallback = std::function<void(std::int32_t line, const std::string& text)>;
  using CancelCheck = std::function<bool()>;  // true once the compile is cancelled

  AsmOptimizer(const DeviceConstants& constants, std::uint8_t passFlags, MessageCallback error = {},
               MessageCallback info = {}, CancelCheck cancelled = {});

  // Instructions that no pass removes (neither branches, labels, messages
  // nor register writes): a lower bound of the optimised list's size.
  static std::size_t keptInstructionCount(const AsmList& list);
  // Pass 4 alone (the list unchanged without its flag).
  AsmList removeUnreachable(AsmList list) const;
  // Passes 1, 2, 8, 16, then the deferred messages. Throws OptimizeException
  // (message 168) when the registers do not suffice.
  AsmList optimize(AsmList list);

private:
  void removeBranchesToNextLabel(AsmList& list) const;
  void removeRedundantLabels(AsmList& list) const;
  void fuseConstantLoads(AsmList& list) const;
  std::int32_t scanRegisters(AsmList& list) const;
  void packRegisters(AsmList& list, std::int32_t highest) const;
  std::int32_t rematerialiseConstants(AsmList& list, std::int32_t highest) const;
  void reportMessages(AsmList& list) const;
  bool isCancelled() const { return cancelled_ && cancelled_(); }

  std::uint64_t registerCount_;
  std::uint8_t passFlags_;
  MessageCallback error_;
  MessageCallback info_;
  CancelCheck cancelled_;
};

}  // namespace qorvex::awg
