#pragma once
// Fill catalogue templates (positional %N%, Boost.Format rules). Too few or
// too many values throw boost::io::format_error, so a wrong call site fails.
#include "qxAWG/qxAWGCompilerLib/front-end/message_catalogue.hpp"

#include <boost/format.hpp>

#include <cstdint>
#include <string>

namespace qorvex::awg {

template <typename... Args>
std::string formatMessageArgs(std::int32_t code, const Args&... args) {
  boost::format f(messageTemplate(code));
  if constexpr (sizeof...(Args) > 0) (f % ... % args);
  return f.str();
}

template <typename... Args>
std::string formatNamedMessage(std::string_view name, const Args&... args) {
  boost::format f(namedMessageTemplate(name));
  if constexpr (sizeof...(Args) > 0) (f % ... % args);
  return f.str();
}

std::string formatMessage(std::int32_t code);
std::string formatMessageS(std::int32_t code, const std::string& s);
std::string formatMessageC(std::int32_t code, const char* c);
std::string formatMessageI(std::int32_t code, std::int32_t i);
std::string formatMessageSS(std::int32_t code, const std::string& s1, const std::string& s2);
std::string formatMessageSSS(std::int32_t code, const std::string& s1, const std::string& s2, const std::string& s3);
std::string formatMessageCIU(std::int32_t code, const char* c, std::int32_t i, std::uint64_t u);
std::string formatMessageSIU(std::int32_t code, const std::string& s, std::int32_t i, std::uint64_t u);
std::string formatMessageSIS(std::int32_t code, const std::string& s1, std::int32_t i, const std::string& s2);
std::string formatMessageSIUI(std::int32_t code, const std::string& s, std::int32_t i1, std::uint64_t u,
                              std::int32_t i2);
std::string formatMessageSSIS(std::int32_t code, const std::string& s1, const std::string& s2, std::int32_t i,
                              const std::string& s3);
std::string formatMessageSSUS(std::int32_t code, const std::string& s1, const std::string& s2, std::uint64_t u,
                              const std::string& s3);

}  // namespace qorvex::awg
