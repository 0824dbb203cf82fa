// Subscriptions of a module: module parameters take part in reads; device
// nodes are subscribed on the data server by the worker thread and kept per
// leaf with the signals the user and the module itself asked for.
#include "modules/common/basic_core_module.hpp"

#include "io/protocol/session/path_expression_list.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "utils/path/wildcard_paths.hpp"
#include "utils/text/ascii_case.hpp"

#include <boost/regex.hpp>

namespace qorvex {

namespace {

constexpr std::uint32_t listAbsolute = 2;
constexpr std::uint32_t listSubscribedOnly = 32;

bool isDevicePathExpression(const std::string& path) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& device = *new boost::regex("^/dev[0-9]+/", boost::regex::perl | boost::regex::icase);
  return boost::regex_search(path, device, boost::match_continuous);
}

std::string signalSpecification(const PathSignalPair& pair) {
  std::string text = pair.signal;
  for (const auto& operation : pair.operations) text += "." + operation;
  return text;
}

std::string pairText(const PathSignalPair& pair) {
  return pair.signal.empty() ? pair.path : pair.path + "." + pair.signal;
}

}  // namespace

void BasicCoreModule::postSubscription(ExecLockedChannel<std::string>& channel, const std::string& path,
                                       bool subscribe) {
  reapSetQueue();
  flushSetQueue();
  reapSetQueue();
  const auto mapped = moduleParamPath(name(), path);
  if (isWildcardPathExpression(mapped) || isDevicePathExpression(mapped)) {
    execLocked(channel, mapped);
    return;
  }
  const auto mark = [&](ModuleParam& param) {
    if (subscribe) {
      QX_LOG(debug) << "Module: subscribed to " << param.path();
      param.setSubscribed();
    } else {
      QX_LOG(debug) << "Module: unsubscribed to " << param.path();
      param.clearSubscribed();
    }
  };
  if (mapped.find('*') != std::string::npos) {
    const auto regex = boost::regex(wildcardPathRegex(mapped, false).str() + ".*",
                                    boost::regex::perl | boost::regex::icase);
    for (const auto& [paramPath, param] : params) {
      if (boost::regex_match(paramPath, regex)) mark(*param);
    }
  } else if (const auto found = params.find(mapped); found != params.end()) {
    mark(*found->second);
  }
}

void BasicCoreModule::doSubscribe(const std::string& path) { postSubscription(subscribeChannel, path, true); }

void BasicCoreModule::doUnsubscribe(const std::string& path) { postSubscription(unsubscribeChannel, path, false); }

void BasicCoreModule::subscribeToDeviceNodes(const std::string& path, bool internal) {
  preSubscribe(path, internal);
  QX_LOG(debug) << "Module: subscribed to " << path;
  const PathSignalPair pair(asciiLowerCopy(path));
  session_.subscribe(NodePath(pair.path));
  PathExpressionList list(std::vector<std::string>{pair.path});
  const auto leaves = session_.listNodes(list, listAbsolute | listSubscribedOnly);

  bool changed = false;
  const auto signalText = signalSpecification(pair);
  for (const auto& listed : leaves) {
    const auto leaf = asciiLowerCopy(listed);
    auto [at, inserted] = subscriptions.try_emplace(leaf);
    auto& entry = at->second;
    if (inserted) {
      entry.path = leaf;
      entry.device = subscriptionDeviceOf(leaf);
      changed = true;
    }
    auto [accept, handler] = onSubscribe(PathSignalPair(leaf, signalText), internal);
    if (!accept) {
      QX_LOG(warning) << "Subscription to " << pairText(pair) << " rejected by the module.";
      continue;
    }
    auto& record = entry.signals[pair.signal];
    record.name = pair.signal;
    const auto before = record.mode;
    if (before == subscription_mode::none) {
      record.mode = internal ? subscription_mode::internal : subscription_mode::user;
    } else if ((before == subscription_mode::user && internal) || (before == subscription_mode::internal && !internal)) {
      record.mode = subscription_mode::both;
    }
    if (record.mode != before) {
      record.handler = handler;
      changed = true;
    }
    entry.refresh();
  }
  if (changed) resetStateIfRunning();
}

void BasicCoreModule::unsubscribeFromDeviceNodes(const std::string& path, bool internal) {
  QX_LOG(debug) << "Module: unsubscribed to " << path;
  const PathSignalPair pair(asciiLowerCopy(path));
  bool changed = false;
  if (isSelectAllExpression(pairText(pair))) {
    session_.unsubscribe(NodePath(pair.path));
    subscriptions.clear();
    std::shared_ptr<ModuleSigInfo> none;
    onUnsubscribe(pair, none, internal);
    changed = true;
  } else {
    PathExpressionList list(std::vector<std::string>{pair.path});
    const auto leaves = session_.listNodes(list, listAbsolute);
    for (const auto& listed : leaves) {
      const auto leaf = asciiLowerCopy(listed);
      const auto at = subscriptions.find(leaf);
      if (at == subscriptions.end()) continue;
      auto& entry = at->second;
      std::shared_ptr<ModuleSigInfo> handler;
      if (const auto record = entry.signals.find(pair.signal); record != entry.signals.end()) {
        auto& mode = record->second.mode;
        const auto before = mode;
        if (mode == subscription_mode::user && !internal) mode = subscription_mode::none;
        else if (mode == subscription_mode::internal && internal) mode = subscription_mode::none;
        else if (mode == subscription_mode::both) mode = internal ? subscription_mode::user : subscription_mode::internal;
        handler = record->second.handler;
        if (mode != before) onUnsubscribe(PathSignalPair(leaf, signalSpecification(pair)), handler, internal);
      }
      const bool stillUsed = std::any_of(entry.signals.begin(), entry.signals.end(),
                                         [](const auto& s) { return s.second.mode != subscription_mode::none; });
      if (stillUsed) {
        entry.refresh();
      } else {
        if (!internal) onUnsubscribe(PathSignalPair(leaf), handler, false);
        session_.unsubscribe(NodePath(leaf));
        subscriptions.erase(at);
      }
      changed = true;
    }
  }
  if (changed) resetStateIfRunning();
}

DeviceType BasicCoreModule::readDeviceFeatures(const std::string& path) {
  return queryDeviceTypeAndOptions(session_, subscriptionDeviceOf(asciiLowerCopy(path)));
}

}  // namespace qorvex
