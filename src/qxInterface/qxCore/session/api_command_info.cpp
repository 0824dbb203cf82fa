#include "qxInterface/qxCore/session/api_command_info.hpp"

#include <array>

#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "qxInterface/qxCore/session/api_command_log.hpp"

namespace qorvex {

template <typename T>
void GenericApiCommandInfo<T>::writeTo(ApiCommandLogWriter& writer) const {
  writer.writeSet(code, path, value);
}

template <typename T>
void NodeValListItem<T>::writeTo(ApiCommandLogWriter& writer) const {
  writer.writeListItem(code, path, value);
}

namespace {
template <typename T>
constexpr std::uint32_t plainSetCode();
template <>
constexpr std::uint32_t plainSetCode<double>() { return command_code::setDouble; }
template <>
constexpr std::uint32_t plainSetCode<long long>() { return command_code::setInt; }
template <>
constexpr std::uint32_t plainSetCode<std::complex<double>>() { return command_code::setComplex; }
template <>
constexpr std::uint32_t plainSetCode<VectorParams>() { return command_code::setVector; }
}  // namespace

template <typename T>
std::unique_ptr<ApiCommandInfo> NodeValListItem<T>::toPlainCommand() const {
  return std::make_unique<GenericApiCommandInfo<T>>(plainSetCode<T>(), path, value);
}

template class GenericApiCommandInfo<unsigned int>;
template class GenericApiCommandInfo<double>;
template class GenericApiCommandInfo<long long>;
template class GenericApiCommandInfo<std::string>;
template class GenericApiCommandInfo<std::complex<double>>;
template class GenericApiCommandInfo<VectorParams>;
template class NodeValListItem<double>;
template class NodeValListItem<long long>;
template class NodeValListItem<std::complex<double>>;
template class NodeValListItem<VectorParams>;

void BasicApiCommandInfo::writeTo(ApiCommandLogWriter& writer) const {
  std::visit(
      [&](const auto& w) {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, CodeOnly>) {
          writer.writeCommand(code);
        } else if constexpr (std::is_same_v<W, Number>) {
          writer.writeCommandNumber(code, w.number);
        } else if constexpr (std::is_same_v<W, Poll>) {
          writer.writePoll(code, w.seconds, w.timeoutMs);
        } else {
          writer.writeCommandPath(code, w.path);
        }
      },
      what);
}

void BeginTransactionInfo::writeTo(ApiCommandLogWriter& writer) const { writer.beginList(code); }

void ConnectServerInfo::writeTo(ApiCommandLogWriter& writer) const { writer.setServerInfo(host, port, apiLevel); }

std::string vectorElementTypeName(std::uint32_t type, const std::function<std::string(std::uint32_t)>& fallback) {
  static constexpr std::array<const char*, 9> kNames{"uint8",  "uint16", "uint32",        "uint64",        "float",
                                                     "double", "asciiz", "complex_float", "complex_double"};
  if (type < kNames.size()) return kNames[type];
  return fallback(type);
}

std::string makeVectorDummyVar(const VectorParams& params) {
  return "vector_" + vectorElementTypeName(params.elementType, [](std::uint32_t) { return std::string("unknown"); }) +
         "_" + std::to_string(params.count);
}

}  // namespace qorvex
