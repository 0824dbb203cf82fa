#pragma once
// State the scanner and parser share with their caller: comment flags, the
// error flag, the current line, and where complaints go.
#include <cstdint>
#include <functional>
#include <string>

namespace qorvex::awg {

// Ends a parse that was asked to stop: no tree and no error.
struct ParseCancelled {};

class ParseContext {
public:
  using WarningCallback = std::function<void(std::int32_t line, const std::string& text)>;
  using CancelCheck = std::function<bool()>;

  void reset();
  void startBlockComment();
  void startLineComment();
  void endBlockComment();
  void endLineComment();
  // Every few thousand lines asks the cancel check; throws ParseCancelled
  // when it answers true.
  void nextLine() {
    if ((++line_ & 0xFFF) == 0 && cancelCheck_ && cancelCheck_()) throw ParseCancelled();
  }
  // Kept over reset.
  void setCancelCheck(CancelCheck check) { cancelCheck_ = std::move(check); }
  bool isSkipping() const { return skipping_; }
  bool inLineComment() const { return inLineComment_; }
  bool inBlockComment() const { return inBlockComment_; }
  bool hasError() const { return error_; }
  void setError() { error_ = true; }
  std::int32_t line() const { return line_; }
  void setWarningCallback(WarningCallback callback) { warningCallback_ = std::move(callback); }
  // With a callback: callback(line, text); without: a log record at warning severity.
  void warning(const std::string& text) { warningAt(line_, text); }
  // A complaint about an earlier line (where an unterminated comment opens).
  void warningAt(std::int32_t line, const std::string& text);

private:
  bool skipping_ = false;
  bool inLineComment_ = false;
  bool inBlockComment_ = false;
  bool error_ = false;
  std::int32_t line_ = 1;
  WarningCallback warningCallback_;
  CancelCheck cancelCheck_;
};

}  // namespace qorvex::awg
