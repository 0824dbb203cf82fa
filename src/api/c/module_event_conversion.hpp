#pragma once
// One chunk of a module's result node as a QXModuleEvent: one heap block
// holding the chunk header, the node path and the values in C layouts.
#include <qorvex/qxapi.h>

#include <cstdint>

#include "api/common/session_module.hpp"
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

namespace qorvex::capi {

// Offsets of the parts of the block.
inline constexpr std::size_t kModuleEventHeaderOffset = 288;
inline constexpr std::size_t kModuleEventValueOffset = 472;
inline constexpr std::size_t kModuleEventMinimumSize = 1024;

// Converts chunk `chunkIndex` (0 = oldest) of `node` into `*event`. A null
// `*event` gets a new block; a block handed out earlier by `events` is reused
// when large enough, else replaced. Blocks are allocated and recorded in
// `events`. Refuses a chunk index beyond the node's chunks and result kinds
// it cannot convert (vector data) with an error, leaving `*event` as it was.
void convertModuleChunk(const CoreNodeTree::value_type& node, std::uint64_t chunkIndex, QXModuleEvent** event,
                        ModuleEventSet& events);

// Frees a block recorded in `events`; anything else throws "Attempt to free
// untracked memory.". Blocks never released are freed with `events`.
void releaseModuleEvent(ModuleEventSet& events, void* block);

}  // namespace qorvex::capi
