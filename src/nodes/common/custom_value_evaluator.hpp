#pragma once
// Evaluation of "${expression}" parts in the custom values of node-property
// rules. The capture groups of the rule's full pattern on the path are the
// expression variables p0, p1, ...
#include <boost/regex.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mup {
class ParserX;
class Value;
}  // namespace mup

namespace qorvex::detail {

// The one expression parser of the process. Its variables are shared state:
// hold `mutex()` from setParameters until the last evaluate that relies on them.
class ParserStateKeeper {
public:
  static ParserStateKeeper& instance();

  ParserStateKeeper(const ParserStateKeeper&) = delete;
  ParserStateKeeper& operator=(const ParserStateKeeper&) = delete;
  ~ParserStateKeeper();

  std::mutex& mutex() noexcept { return mutex_; }
  // Defines p<i> as group i of `match`: an integer when the whole group text
  // reads as one (decimal, 0x hexadecimal, 0 octal), else the text; 0 for a
  // group that took no part. Parser errors are logged, not raised.
  void setParameters(const boost::smatch& match);
  // The value of the expression as text, "[ERROR]" (and a log line) when the
  // parser rejects it.
  std::string evaluate(const std::string& expression);

private:
  ParserStateKeeper();

  std::mutex mutex_;
  std::unique_ptr<mup::ParserX> parser_;
  // Entry i backs variable p<i>; the parser refers to these values.
  std::vector<std::shared_ptr<mup::Value>> parameters_;
};

// Every value with each "${...}" replaced by its evaluation, repeatedly until
// none is left.
std::map<std::string, std::string> evaluateCustomValues(const std::map<std::string, std::string>& customValues,
                                                        const boost::smatch& match);

}  // namespace qorvex::detail
