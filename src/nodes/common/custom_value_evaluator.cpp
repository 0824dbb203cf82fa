#include "nodes/common/custom_value_evaluator.hpp"

#include "logging/logger.hpp"

#include <muparserx/mpParser.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace qorvex::detail {

namespace {
// A whole group text as a 32-bit integer, as strtol with base 0 reads it.
// Texts with trailing characters or out of range stay texts.
std::optional<std::int32_t> readInteger(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end != text.c_str() + text.size()) return std::nullopt;
  if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

mup::Value groupValue(const boost::ssub_match& group) {
  if (!group.matched) return mup::Value(mup::int_type{0});
  const auto text = group.str();
  if (const auto number = readInteger(text)) return mup::Value(mup::int_type{*number});
  return mup::Value(mup::string_type(text));
}

bool canHoldInPlace(const mup::Value& existing, const mup::Value& next) {
  if (next.GetType() == 's') return existing.GetType() == 's';
  return existing.IsInteger();
}
}  // namespace

ParserStateKeeper& ParserStateKeeper::instance() {
  // Never destroyed: a thread left running at exit may still use it.
  static auto& keeper = *new ParserStateKeeper();
  return keeper;
}

ParserStateKeeper::ParserStateKeeper() : parser_(std::make_unique<mup::ParserX>(mup::pckALL_NON_COMPLEX)) {
  // An unknown identifier becomes a new variable instead of an error.
  parser_->EnableAutoCreateVar(true);
  parameters_.reserve(10);
}

ParserStateKeeper::~ParserStateKeeper() = default;

void ParserStateKeeper::setParameters(const boost::smatch& match) {
  for (std::size_t i = 0; i < match.size(); ++i) {
    const auto name = "p" + std::to_string(i);
    try {
      auto value = groupValue(match[static_cast<int>(i)]);
      if (i < parameters_.size() && canHoldInPlace(*parameters_[i], value)) {
        *parameters_[i] = value;
        continue;
      }
      auto fresh = std::make_shared<mup::Value>(value);
      if (i < parameters_.size()) {
        parameters_[i] = fresh;
      } else {
        parameters_.push_back(fresh);
      }
      // An expression may have created the name automatically before.
      parser_->RemoveVar(name);
      parser_->DefineVar(name, mup::Variable(fresh.get()));
    } catch (const mup::ParserError& e) {
      QX_LOG(error) << "Error creating parameter " << name << ": " << e.GetMsg();
    }
  }
}

std::string ParserStateKeeper::evaluate(const std::string& expression) {
  std::string result = "[ERROR]";
  try {
    parser_->SetExpr(expression);
    const mup::IValue& value = parser_->Eval();
    result = value.GetType() == 's' ? value.GetString() : value.ToString();
  } catch (const mup::ParserError& e) {
    QX_LOG(error) << "Error evaluating '" << expression << "': " << e.GetMsg();
  }
  return result;
}

std::map<std::string, std::string> evaluateCustomValues(const std::map<std::string, std::string>& customValues,
                                                        const boost::smatch& match) {
  constexpr int maxReplacements = 1000;
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& expressionPattern = *new boost::regex(R"(\$\{([^}]+)\})", boost::regex::perl);
  std::map<std::string, std::string> out;
  if (customValues.empty()) return out;

  auto& keeper = ParserStateKeeper::instance();
  // Taken on the first expression: from then on the variables are this item's.
  std::unique_lock<std::mutex> lock(keeper.mutex(), std::defer_lock);
  for (const auto& [name, original] : customValues) {
    std::string text = original;
    boost::smatch found;
    // Results are evaluated again; a result that reproduces its own expression
    // (a path group holding "${p1}") must not loop for ever.
    int replacements = 0;
    while (boost::regex_search(text, found, expressionPattern)) {
      if (++replacements > maxReplacements) {
        QX_LOG(error) << "Error evaluating '" << original << "': expressions nested too deeply.";
        break;
      }
      if (!lock.owns_lock()) {
        lock.lock();
        keeper.setParameters(match);
      }
      const auto value = keeper.evaluate(found[1].str());
      text = found.prefix().str() + value + found.suffix().str();
    }
    out.emplace(name, std::move(text));
  }
  return out;
}

}  // namespace qorvex::detail
