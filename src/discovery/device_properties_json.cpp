#include "discovery/device_properties_json.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace qorvex {

namespace {

using boost::property_tree::ptree;

// An empty list has no children and is written as "".
ptree textList(const std::vector<std::string>& texts) {
  ptree list;
  for (const auto& t : texts)
    if (!t.empty()) list.push_back({"", ptree(t)});
  return list;
}

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string devicePropertiesToJson(const DeviceProperties& p) {
  ptree tree;
  // push_back keeps the order; put would read dots in the keys as paths.
  const auto add = [&tree](const char* key, const std::string& value) { tree.push_back({key, ptree(value)}); };
  add("timestamp", std::to_string(p.timestamp));
  add("deviceid", p.deviceid);
  add("devicetype", p.devicetype);
  add("serveraddress", p.serveraddress);
  add("serverport", std::to_string(p.serverport));
  add("apilevel", std::to_string(p.apilevel));
  add("serverversion", p.serverversion);
  add("minclientrev", std::to_string(p.minclientrev));
  add("discoverable", boolText(p.discoverable));
  tree.push_back({"interfaces", textList(p.interfaces)});
  add("connected", p.connected);
  add("available", boolText(p.available));
  add("owner", p.owner);
  add("status", p.status);
  add("statusflags", std::to_string(p.statusflags));
  tree.push_back({"options", textList(p.options)});
  add("firmwarerev", std::to_string(p.firmwarerev));
  add("minserverrev", std::to_string(p.minserverrev));
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, true);
  return out.str();
}

}  // namespace qorvex
