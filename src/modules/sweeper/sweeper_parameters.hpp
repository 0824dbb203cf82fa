#pragma once
// The sweeper's parameter descriptions, shared by every sweeper
// implementation: names, ranges, defaults and flags (1 read-write, 2 read-only).
#include <cstdint>
#include <string>
#include <vector>

#include "modules/common/module_node.hpp"

namespace qorvex::sweeper_nodes {

constexpr std::uint32_t kReadWrite = 1;
constexpr std::uint32_t kReadOnly = 2;

// Built once and never destroyed: a sweeper worker left running at exit may
// still read them.
extern const ModuleNode<std::string>& device;
extern const ModuleNode<std::string>& gridnode;
extern const ModuleNode<double>& start;
extern const ModuleNode<double>& stop;
extern const ModuleNode<std::int64_t>& loopcount;
extern const ModuleNode<std::int64_t>& endless;
extern const ModuleNode<std::int64_t>& samplecount;
extern const ModuleNode<double>& settlingTime;
extern const ModuleNode<double>& settlingTc;
extern const ModuleNode<double>& settlingInaccuracy;
extern const ModuleNode<std::int64_t>& xmapping;
extern const ModuleNode<std::int64_t>& phaseunwrap;
extern const ModuleNode<std::int64_t>& scan;
extern const ModuleNode<std::int64_t>& order;
extern const ModuleNode<double>& bandwidth;
extern const ModuleNode<double>& maxbandwidth;
extern const ModuleNode<std::int64_t>& bandwidthoverlap;
extern const ModuleNode<double>& omegasuppression;
extern const ModuleNode<double>& averagingTc;
extern const ModuleNode<std::int64_t>& averagingSample;
extern const ModuleNode<double>& averagingTime;
extern const ModuleNode<std::int64_t>& bandwidthcontrol;
extern const ModuleNode<std::int64_t>& sincfilter;
extern const ModuleNode<std::int64_t>& clearhistory;
extern const ModuleNode<std::int64_t>& historylength;
extern const ModuleNode<double>& remainingtime;
extern const ModuleNode<std::int64_t>& awgcontrol;
extern const ModuleNode<std::int64_t>& filtermode;

// One parameter as a listing shows it before any value exists.
struct ListedParameter {
  std::string name;      // without the leading "/"
  std::string typeName;  // "Double", "String" or "Integer (64 bit)"
  bool readOnly;
};
// Every sweeper parameter above in declaration order.
const std::vector<ListedParameter>& listedParameters();

}  // namespace qorvex::sweeper_nodes

namespace qorvex {

// exp(-tc): the residual of a first-order step after tc time constants. Logs
// the deprecation of settling times given in time constants.
double tcToInaccuracy(double tc);

}  // namespace qorvex
