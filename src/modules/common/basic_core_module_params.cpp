// Parameter access through the module: sets are checked here and applied on
// the worker thread; gets wait for earlier sets first.
#include "modules/common/basic_core_module.hpp"
#include "modules/common/module_param_setter.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "qxInterface/qxCore/save/csv/csv_separator.hpp"
#include "utils/static_tables/module_parameter_names.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/regex.hpp>

#include <cmath>
#include <sstream>
#include <type_traits>

namespace qorvex {

namespace {

// Each "*" one path level; everything below a match counts too.
boost::regex parameterPattern(const std::string& path) {
  std::string text;
  for (char c : path) {
    if (c == '*') {
      text += "[^/]+";
    } else if (std::string_view(".[]{}()\\+?^$|").find(c) != std::string_view::npos) {
      text += '\\';
      text += c;
    } else {
      text += c;
    }
  }
  return boost::regex(text + ".*", boost::regex::perl | boost::regex::icase);
}

template <class T>
const T* newestElement(const QxNode& node) {
  const auto* typed = dynamic_cast<const qxData<T>*>(&node);
  if (typed == nullptr) return nullptr;
  if (!typed->chunks.empty() && !typed->chunks.back()->data.empty()) return &typed->chunks.back()->data.back();
  return &typed->lastSample;
}

// Every number a module takes is a setting of a measurement (a frequency, a
// time, a level, a count): NaN and infinity stand for none of them, and a
// clamp would turn them into an arbitrary bound.
void refuseNonFinite(const ModuleParam& param, const std::string& path, double value) {
  if (std::isfinite(value)) return;
  if (dynamic_cast<const ModuleParamDouble*>(&param) == nullptr &&
      dynamic_cast<const ModuleParamInt*>(&param) == nullptr) {
    return;  // other kinds refuse a double anyway, with the type mismatch
  }
  std::ostringstream text;
  text << "Path " << path << " takes finite numbers only, not " << value << ".";
  QX_THROW(QXAPIException(text.str(), 0x801F));
}

[[noreturn]] void throwIllegalType() {
  QX_THROW(QXAPIException("Illegal data type during processsing of get command."));
}

}  // namespace

std::shared_ptr<ModuleParam> BasicCoreModule::findParam(const std::string& path) {
  const std::string key = moduleParamPath(name(), path);
  const auto found = params.find(key);
  if (found == params.end()) {
    std::vector<std::string> known;
    for (const auto& entry : params) known.push_back(entry.first);
    throwUnknownModuleParam(path, key, known);
  }
  return found->second;
}

template <class V>
void BasicCoreModule::queueSet(const std::shared_ptr<ModuleParam>& param, const std::string& path, V value) {
  if (param->isReadOnly()) QX_THROW(QXAPIException("Path " + inputForMessage(path) + " is read-only."));
  if constexpr (std::is_same_v<V, double>) refuseNonFinite(*param, path, value);
  {
    std::lock_guard intake(setIntakeMutex_);
    interruptRequested_ = true;
    setQueue->addTask(makeModuleParamSetter(param, std::move(value)));
  }
  {
    std::lock_guard wake(requestMutex_);
    ++requestCount_;
  }
  requestArrived_.notify_all();
}

void BasicCoreModule::doSet(const std::string& path, const CoreVectorData& value) {
  reapSetQueue();
  queueSet(findParam(path), path, value);
}

void BasicCoreModule::doSet(const std::string& path, std::complex<double> value) {
  reapSetQueue();
  queueSet(findParam(path), path, value);
}

void BasicCoreModule::doSet(const std::string& path, double value) {
  reapSetQueue();
  queueSet(findParam(path), path, value);
}

void BasicCoreModule::doSet(const std::string& path, std::int64_t value) {
  reapSetQueue();
  queueSet(findParam(path), path, value);
}

void BasicCoreModule::doSet(const std::string& path, const std::string& value) {
  reapSetQueue();
  const auto param = findParam(path);
  if (dynamic_cast<ModuleParamString*>(param.get()) != nullptr) {
    // A separator no CSV reader can split on is refused here, not at the save.
    if (param->path().ends_with(tables::save_parameter::csvSeparator)) {
      if (const auto refusal = csvSeparatorRefusal(value); !refusal.empty()) QX_THROW(QXAPIException(refusal));
    }
    queueSet(param, path, value);
    return;
  }
  if (dynamic_cast<ModuleParamInt*>(param.get()) != nullptr) {
    const auto keyword = nodeIndex().resolveKeyword(path, value);
    if (!keyword) {
      QX_LOG(debug) << "no matching keyword found";
      QX_THROW(ApiInvalidKeywordException(value));
    }
    QX_LOG(debug) << "calling set with value = " << *keyword;
    queueSet(param, path, static_cast<std::int64_t>(*keyword));
    return;
  }
  QX_THROW(QXAPIException("Path " + inputForMessage(path) + " is not a string parameter."));
}

CoreNodeTree BasicCoreModule::doGet(const std::string& path) {
  CoreNodeTree result;
  reapSetQueue();
  flushSetQueue();
  // A set that failed while we waited is reported now, not one call later.
  reapSetQueue();
  const auto key = moduleParamPath(name(), path);
  std::lock_guard lock(paramMutex);
  if (key.find('*') != std::string::npos) {
    const auto pattern = parameterPattern(key);
    for (const auto& [paramPath, param] : params) {
      if (boost::regex_match(paramPath, pattern)) result[paramPath] = param->valueAsNode();
    }
  } else if (const auto found = params.find(key); found != params.end()) {
    result[key] = found->second->valueAsNode();
  } else {
    // A branch: the parameters below it.
    const auto branch = key == "/" ? key : key + "/";
    for (auto at = params.lower_bound(branch); at != params.end() && at->first.rfind(branch, 0) == 0; ++at) {
      result[at->first] = at->second->valueAsNode();
    }
  }
  return result;
}

std::int64_t BasicCoreModule::doGetInt(const std::string& path) {
  const auto tree = get(path);
  const auto found = tree.find(moduleParamPath(name(), path));
  if (found == tree.end()) QX_THROW(ApiNotFoundException(path));
  if (const auto* v = newestElement<CoreInteger>(*found->second)) return v->value;
  if (const auto* v = newestElement<CoreDouble>(*found->second)) return static_cast<std::int64_t>(v->value);
  throwIllegalType();
}

double BasicCoreModule::doGetDouble(const std::string& path) {
  const auto tree = get(path);
  const auto found = tree.find(moduleParamPath(name(), path));
  if (found == tree.end()) QX_THROW(ApiNotFoundException(path));
  if (const auto* v = newestElement<CoreDouble>(*found->second)) return v->value;
  if (const auto* v = newestElement<CoreInteger>(*found->second)) return static_cast<double>(v->value);
  throwIllegalType();
}

std::complex<double> BasicCoreModule::doGetComplex(const std::string& path) {
  const auto tree = get(path);
  const auto found = tree.find(moduleParamPath(name(), path));
  if (found == tree.end()) QX_THROW(ApiNotFoundException(path));
  if (const auto* v = newestElement<CoreComplex>(*found->second)) return {v->real, v->imag};
  throwIllegalType();
}

std::string BasicCoreModule::doGetString(const std::string& path) {
  const auto tree = get(path);
  const auto found = tree.find(moduleParamPath(name(), path));
  if (found == tree.end()) QX_THROW(ApiNotFoundException(path));
  if (const auto* v = newestElement<std::string>(*found->second)) return *v;
  if (const auto* v = newestElement<CoreString>(*found->second)) return v->value;
  throwIllegalType();
}

CoreVectorData BasicCoreModule::doGetVector(const std::string& path) {
  const auto tree = get(path);
  const auto found = tree.find(moduleParamPath(name(), path));
  if (found == tree.end()) QX_THROW(ApiNotFoundException(path));
  if (const auto* v = newestElement<CoreVectorData>(*found->second)) return *v;
  throwIllegalType();
}

std::vector<std::string> BasicCoreModule::doListNodes(const std::string& path, std::uint32_t flags) {
  return nodeIndex().listNodes(path, flags);
}

std::string BasicCoreModule::doListNodesJSON(const std::string& path, std::uint32_t flags) {
  return nodeIndex().listNodesJSON(path, flags);
}

}  // namespace qorvex
