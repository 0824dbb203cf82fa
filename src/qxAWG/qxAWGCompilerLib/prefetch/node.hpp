#pragma once
// A node of the prefetch plan: the graph beside the instruction list with
// one node per instruction that matters for waveform memory. Forward links
// own, back links are weak, so the plan owns itself from its root.
#include "qxAWG/qxAWGCompilerLib/prefetch/play_config.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace qorvex::awg {

class CachePointer;  // a load's slot in the cache model
class Waveform;

class Node {
public:
  enum Type : std::int32_t {
    typeLoad = 1,
    typePlay = 2,
    typeBranch = 4,
    typeLoop = 8,
    typeSetvar = 16,
    typeRate = 32,
    typeLock = 64,
    typeUnlock = 128,
    typeSyncVornik = 256,
    typeTable = 512,
    typeWtrig = 1024,
    typeDummyPlay = 2048,
    typeSetPrecomp = 4096,
    typeSyncMosket = 8192,
    typePlainLoad = 0x4000,
    typeAwgReady = 0x8000,
  };

  // Use makeNode: a node must live in a shared owner that it knows.
  Node(std::int32_t type, std::int32_t asmId);
  // Releases long successor chains and subgraphs without recursing.
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::shared_ptr<Node> self() { return self_.lock(); }

  // Same type and asm id; shares the waveform and copies the load fields.
  std::shared_ptr<Node> clone() const;
  std::shared_ptr<Node> lockedLoad() const { return load.lock(); }
  // Puts newNode between this node and its predecessor.
  void insertBefore(const std::shared_ptr<Node>& newNode);
  // P -> this -> follower -> N becomes P -> follower -> this -> N; the
  // follower must hang directly below this node.
  void swapWithNext(const std::shared_ptr<Node>& follower);

  // Replaces parent's link to old (next first, then an alternative, then the body).
  static void replaceLink(const std::shared_ptr<Node>& parent, const std::shared_ptr<Node>& old,
                          const std::shared_ptr<Node>& replacement);
  // Takes the node (and its body and alternatives) out of the plan; empties node.
  static void remove(std::shared_ptr<Node>& node);
  static bool sameLoad(const Node& a, const Node& b);
  // From node along next: true when a setPrecomp comes before the next
  // play, branch or loop, or the chain ends first.
  static bool setsPrecompBeforeNextPlay(const std::shared_ptr<Node>& node);
  static std::shared_ptr<Node> lastOfChain(std::shared_ptr<Node> node);

  std::int32_t asmID;
  std::uint32_t parts = 1;
  std::uint32_t freeBytes = 0;
  std::shared_ptr<CachePointer> cacheSlot;
  std::weak_ptr<Node> load;
  std::uint8_t emitPrefetch = 0;
  std::int32_t type;
  PlayConfig config;
  PlayConfig effectiveConfig;
  std::int32_t addressRegister = -1;
  std::int32_t cacheRegister = -1;
  std::int32_t offsetRegister = -1;
  std::uint32_t sampleCount = 0;
  std::int32_t lengthRegister = -1;
  std::int32_t tableIndex = -1;
  std::vector<std::weak_ptr<Node>> plays;
  std::shared_ptr<Node> next;
  std::vector<std::shared_ptr<Node>> alternatives;
  std::shared_ptr<Node> body;
  std::weak_ptr<Node> prev;
  std::shared_ptr<Waveform> waveform;
  std::vector<std::shared_ptr<Waveform>> coreWaveforms;
  std::uint32_t slotRelease = 3;
  std::int32_t concurrency = 1;
  std::int32_t globalRate = -1;
  std::uint32_t precompState = 0;
  std::int32_t loopVisits = 0;
  std::uint8_t dynamicLoop = 0;
  std::uint8_t emptyAlternative = 0;
  std::uint32_t triggerValue = 0;

private:
  friend std::shared_ptr<Node> makeNode(std::int32_t type, std::int32_t asmId);
  std::weak_ptr<Node> self_;
};

std::shared_ptr<Node> makeNode(std::int32_t type, std::int32_t asmId);
// Nodes made on this thread so far (never reset): a compile's work budget
// counts the plays, loads and branches it records from its own start value.
std::uint64_t nodesMade();

}  // namespace qorvex::awg
