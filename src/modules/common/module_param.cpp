#include "modules/common/module_param.hpp"

#include "logging/logger.hpp"
#include "modules/common/module_param_visitor.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/closest_path.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <locale>
#include <set>
#include <string_view>

namespace qorvex {

bool doubleValueChanged(double a, double b) noexcept {
  if (std::fabs(a - b) > 1e-12 * std::fabs(b)) return true;
  if (std::isnan(a) != std::isnan(b)) return true;
  return std::isinf(a) != std::isinf(b);
}

ModuleParam::ModuleParam(std::mutex* ownerMutex, std::string path, std::uint32_t flags,
                         std::function<void()> onChange)
    : ownerMutex_(ownerMutex), path_(std::move(path)), flags_(flags), onChange_(std::move(onChange)) {}

void ModuleParam::accept(ModuleParamVisitor& visitor) { visitor.visit(*this); }

void ModuleParam::setInt(std::int64_t value) {
  warnIfDeprecated();
  set(value, false);
}

void ModuleParam::setDouble(double value) {
  warnIfDeprecated();
  set(value, false);
}

void ModuleParam::notifyChange() {
  if (onChange_) onChange_();
}

void ModuleParam::collectUpdate(CoreNodeTree& result) {
  if (!isSubscribed()) return;
  const auto count = readCount_.load();
  if (hasUpdate()) {
    auto node = valueAsNode();
    node->setLastTimestamp(count + 1);
    result[path_] = std::move(node);
  }
  readCount_.store(count + 1);
}

void ModuleParam::warnIfDeprecated() const {
  if ((flags_ & module_param_flags::deprecated) == 0) return;
  QX_LOG(warning) << "Module parameter " << path_ << " is deprecated. "
                  << "See the Tessra Programming Manual for more information.";
}

std::string moduleParamPath(const std::string& moduleName, const std::string& userPath) {
  std::string result = userPath;
  const auto prefix = moduleName + "/";
  if (const auto at = result.find(prefix); at != std::string::npos) result.erase(at, prefix.size());
  const auto& classic = std::locale::classic();
  for (auto& c : result) c = std::tolower(c, classic);
  if (result.empty() || result.front() != '/') result.insert(result.begin(), '/');
  return result;
}

void throwUnknownModuleParam(const std::string& path, const std::string& key,
                             const std::vector<std::string>& paramPaths) {
  std::string text = "Path " + inputForMessage(path) + " not found.";
  // Only a near miss is named: a name far from every parameter is no typo.
  const std::string closest = closestNodePath(key, paramPaths, std::max<std::size_t>(2, key.size() / 3));
  if (!closest.empty()) {
    text += " The closest parameter is " + closest.substr(closest.front() == '/' ? 1 : 0) + ".";
  } else if (!paramPaths.empty()) {
    // Otherwise the module's top-level names, groups as "name/*": what it does take.
    std::set<std::string> names;
    for (const auto& p : paramPaths) {
      const std::string_view rest = std::string_view(p).substr(!p.empty() && p.front() == '/' ? 1 : 0);
      const std::size_t slash = rest.find('/');
      names.insert(slash == std::string_view::npos ? std::string(rest) : std::string(rest.substr(0, slash)) + "/*");
    }
    text += " This module has no such parameter; it has " + boost::algorithm::join(names, ", ") + ".";
  }
  QX_THROW(QXAPIException(text));
}

void logClampWarning(const char* message, const std::string& path, const std::string& requested,
                     const std::string& bound) {
  boost::format format(message != nullptr ? message : "Module parameter %s clamped from %s to %s");
  // A module's own message may use fewer of the three arguments.
  format.exceptions(boost::io::all_error_bits & ~(boost::io::too_many_args_bit | boost::io::too_few_args_bit));
  format % path % requested % bound;
  QX_LOG(warning) << format.str();
}

}  // namespace qorvex
