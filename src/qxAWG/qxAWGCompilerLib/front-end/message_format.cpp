#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

namespace qorvex::awg {

std::string formatMessage(std::int32_t code) { return formatMessageArgs(code); }
std::string formatMessageS(std::int32_t code, const std::string& s) { return formatMessageArgs(code, s); }
std::string formatMessageC(std::int32_t code, const char* c) { return formatMessageArgs(code, c); }
std::string formatMessageI(std::int32_t code, std::int32_t i) { return formatMessageArgs(code, i); }
std::string formatMessageSS(std::int32_t code, const std::string& s1, const std::string& s2) {
  return formatMessageArgs(code, s1, s2);
}
std::string formatMessageSSS(std::int32_t code, const std::string& s1, const std::string& s2, const std::string& s3) {
  return formatMessageArgs(code, s1, s2, s3);
}
std::string formatMessageCIU(std::int32_t code, const char* c, std::int32_t i, std::uint64_t u) {
  return formatMessageArgs(code, c, i, u);
}
std::string formatMessageSIU(std::int32_t code, const std::string& s, std::int32_t i, std::uint64_t u) {
  return formatMessageArgs(code, s, i, u);
}
std::string formatMessageSIS(std::int32_t code, const std::string& s1, std::int32_t i, const std::string& s2) {
  return formatMessageArgs(code, s1, i, s2);
}
std::string formatMessageSIUI(std::int32_t code, const std::string& s, std::int32_t i1, std::uint64_t u,
                              std::int32_t i2) {
  return formatMessageArgs(code, s, i1, u, i2);
}
std::string formatMessageSSIS(std::int32_t code, const std::string& s1, const std::string& s2, std::int32_t i,
                              const std::string& s3) {
  return formatMessageArgs(code, s1, s2, i, s3);
}
std::string formatMessageSSUS(std::int32_t code, const std::string& s1, const std::string& s2, std::uint64_t u,
                              const std::string& s3) {
  return formatMessageArgs(code, s1, s2, u, s3);
}

}  // namespace qorvex::awg
