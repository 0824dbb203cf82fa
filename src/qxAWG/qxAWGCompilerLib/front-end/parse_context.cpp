#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"

#include "logging/logger.hpp"

namespace qorvex::awg {

void ParseContext::reset() {
  skipping_ = inLineComment_ = inBlockComment_ = error_ = false;
  line_ = 1;
}

void ParseContext::startBlockComment() {
  if (inLineComment_) return;
  skipping_ = inBlockComment_ = true;
}

void ParseContext::startLineComment() {
  if (inBlockComment_) return;
  skipping_ = inLineComment_ = true;
}

void ParseContext::endBlockComment() {
  if (inLineComment_) return;
  skipping_ = inBlockComment_ = false;
}

void ParseContext::endLineComment() {
  if (inBlockComment_) return;
  skipping_ = inLineComment_ = false;
}

void ParseContext::warningAt(std::int32_t line, const std::string& text) {
  if (warningCallback_) {
    warningCallback_(line, text);
    return;
  }
  QX_LOG(warning) << "Line " << line << ": Warning not tracked: " << text;
}

}  // namespace qorvex::awg
