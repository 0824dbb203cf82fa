#include "modules/sweeper/sweeper_parameters.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "logging/logger.hpp"

namespace qorvex::sweeper_nodes {
namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kLowestDouble = std::numeric_limits<double>::lowest();
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr double kOneYear = 31536000.0;

ModuleParamRange<double> doubles(double lower, double upper) { return {lower, upper, nullptr, nullptr}; }
ModuleParamRange<std::int64_t> integers(std::int64_t lower, std::int64_t upper) {
  return {lower, upper, nullptr, nullptr};
}

// Built once and never destroyed (see the header).
template <typename T, typename... Fields>
const ModuleNode<T>& neverDestroyed(Fields&&... fields) {
  return *new ModuleNode<T>{std::forward<Fields>(fields)...};
}

}  // namespace

const ModuleNode<std::string>& device = neverDestroyed<std::string>("device", "", kReadWrite);
const ModuleNode<std::string>& gridnode = neverDestroyed<std::string>("gridnode", "oscs/0/freq", kReadWrite);
const ModuleNode<double>& start =
    neverDestroyed<double>("start", doubles(kLowestDouble, kMaxDouble), 1000.0, kReadWrite);
const ModuleNode<double>& stop = neverDestroyed<double>("stop", doubles(kLowestDouble, kMaxDouble), 1e6, kReadWrite);
const ModuleNode<std::int64_t>& loopcount = neverDestroyed<std::int64_t>("loopcount", integers(1, 1000), 1, kReadWrite);
const ModuleNode<std::int64_t>& endless = neverDestroyed<std::int64_t>("endless", integers(0, 1), 0, kReadWrite);
const ModuleNode<std::int64_t>& samplecount =
    neverDestroyed<std::int64_t>("samplecount", integers(2, 100000), 100, kReadWrite);
const ModuleNode<double>& settlingTime =
    neverDestroyed<double>("settling/time", doubles(0.0, kOneYear), 0.0, kReadWrite);
const ModuleNode<double>& settlingTc = neverDestroyed<double>("settling/tc", doubles(0.0, 1e6), 5.0, kReadWrite);
const ModuleNode<double>& settlingInaccuracy =
    neverDestroyed<double>("settling/inaccuracy", doubles(1e-15, 0.1), 0.01, kReadWrite);
const ModuleNode<std::int64_t>& xmapping = neverDestroyed<std::int64_t>("xmapping", integers(0, 1), 0, kReadWrite);
const ModuleNode<std::int64_t>& phaseunwrap =
    neverDestroyed<std::int64_t>("phaseunwrap", integers(0, 1), 0, kReadWrite);
const ModuleNode<std::int64_t>& scan = neverDestroyed<std::int64_t>("scan", integers(0, 3), 0, kReadWrite);
const ModuleNode<std::int64_t>& order = neverDestroyed<std::int64_t>("order", integers(0, 8), 0, kReadWrite);
const ModuleNode<double>& bandwidth =
    neverDestroyed<double>("bandwidth", doubles(kLowestDouble, kMaxDouble), 100.0, kReadWrite);
const ModuleNode<double>& maxbandwidth =
    neverDestroyed<double>("maxbandwidth", doubles(0.0, 600000000.0), 1250000.0, kReadWrite);
const ModuleNode<std::int64_t>& bandwidthoverlap =
    neverDestroyed<std::int64_t>("bandwidthoverlap", integers(0, 1), 0, kReadWrite);
const ModuleNode<double>& omegasuppression =
    neverDestroyed<double>("omegasuppression", doubles(0.0, 1000.0), 60.0, kReadWrite);
const ModuleNode<double>& averagingTc =
    neverDestroyed<double>("averaging/tc", doubles(0.0, kMaxDouble), 5.0, kReadWrite);
const ModuleNode<std::int64_t>& averagingSample =
    neverDestroyed<std::int64_t>("averaging/sample", integers(1, kMaxInt64), 1, kReadWrite);
const ModuleNode<double>& averagingTime =
    neverDestroyed<double>("averaging/time", doubles(0.0, kOneYear), 0.001, kReadWrite);
const ModuleNode<std::int64_t>& bandwidthcontrol =
    neverDestroyed<std::int64_t>("bandwidthcontrol", integers(0, 2), 2, kReadWrite);
const ModuleNode<std::int64_t>& sincfilter = neverDestroyed<std::int64_t>("sincfilter", integers(0, 1), 0, kReadWrite);
const ModuleNode<std::int64_t>& clearhistory =
    neverDestroyed<std::int64_t>("clearhistory", integers(0, 1), 0, kReadWrite);
const ModuleNode<std::int64_t>& historylength =
    neverDestroyed<std::int64_t>("historylength", integers(0, 1000000), 100000, kReadWrite);
const ModuleNode<double>& remainingtime =
    neverDestroyed<double>("remainingtime", doubles(kLowestDouble, kMaxDouble),
                           std::numeric_limits<double>::quiet_NaN(), kReadOnly);
const ModuleNode<std::int64_t>& awgcontrol = neverDestroyed<std::int64_t>("awgcontrol", integers(0, 1), 0, kReadWrite);
const ModuleNode<std::int64_t>& filtermode = neverDestroyed<std::int64_t>("filtermode", integers(0, 1), 0, kReadWrite);

const std::vector<ListedParameter>& listedParameters() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& list = *new std::vector<ListedParameter>([] {
    std::vector<ListedParameter> out;
    auto add = [&out](const auto& node, const char* typeName) {
      out.push_back({node.name, typeName, node.flags == kReadOnly});
    };
    const char* d = "Double";
    const char* s = "String";
    const char* i = "Integer (64 bit)";
    add(device, s);
    add(gridnode, s);
    add(start, d);
    add(stop, d);
    add(loopcount, i);
    add(endless, i);
    add(samplecount, i);
    add(settlingTime, d);
    add(settlingTc, d);
    add(settlingInaccuracy, d);
    add(xmapping, i);
    add(phaseunwrap, i);
    add(scan, i);
    add(order, i);
    add(bandwidth, d);
    add(maxbandwidth, d);
    add(bandwidthoverlap, i);
    add(omegasuppression, d);
    add(averagingTc, d);
    add(averagingSample, i);
    add(averagingTime, d);
    add(bandwidthcontrol, i);
    add(sincfilter, i);
    add(clearhistory, i);
    add(historylength, i);
    add(remainingtime, d);
    add(awgcontrol, i);
    add(filtermode, i);
    return out;
  }());
  return list;
}

}  // namespace qorvex::sweeper_nodes

namespace qorvex {

double tcToInaccuracy(double tc) {
  const double inaccuracy = std::exp(-tc);
  QX_LOG(warning) << "Sweeper: Deprecated usage of tc settling time specification. "
                  << "Use settling/inaccuracy instead. "
                  << "Will use first order settling behavior to convert " << tc << " tc to " << inaccuracy
                  << " inaccuracy setting.";
  return inaccuracy;
}

}  // namespace qorvex
