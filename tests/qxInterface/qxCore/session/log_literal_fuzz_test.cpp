// Randomized texts through every style's quoting: the literal must decode
// back to the text, so nothing in a value can end it early or break its line.
#include "qxInterface/qxCore/session/log_formatter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace qorvex {
namespace {

std::string randomText(std::mt19937& rng) {
  static const std::string interesting = "'\"\\\n\r\t\x01\x1b\x7f ab/[]();,";
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> special(0, interesting.size() - 1);
  std::string text;
  for (int i = length(rng); i > 0; --i) {
    text += pick(rng) == 0 ? static_cast<char>(byte(rng)) : interesting[special(rng)];
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes a Python single-quoted or C# double-quoted literal as the whole
// text; nullopt when the text is not exactly one literal on one line.
std::optional<std::string> decodeBackslashLiteral(const std::string& literal, char quote, char hexPrefix,
                                                  int hexDigits) {
  if (literal.size() < 2 || literal.front() != quote || literal.back() != quote) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == quote || c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i + 1 > literal.size() - 1) return std::nullopt;
    const char e = literal[i];
    if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else if (e == 't') out += '\t';
    else if (e == '\\' || e == quote) out += e;
    else if (e == hexPrefix) {
      int value = 0;
      for (int d = 0; d < hexDigits; ++d) {
        const int h = i + 1 < literal.size() - 1 ? hexValue(literal[++i]) : -1;
        if (h < 0) return std::nullopt;
        value = value * 16 + h;
      }
      out += static_cast<char>(value);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Decodes 'text', or [part part ...] of 'text' and char(n) pieces.
std::optional<std::string> decodeMatlab(const std::string& literal) {
  auto quoted = [](const std::string& s, std::size_t& i, std::string& out) {
    if (s[i] != '\'') return false;
    for (++i; i < s.size(); ++i) {
      if (s[i] == '\n' || s[i] == '\r') return false;
      if (s[i] != '\'') {
        out += s[i];
        continue;
      }
      if (i + 1 < s.size() && s[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      ++i;
      return true;
    }
    return false;
  };
  std::string out;
  std::size_t i = 0;
  if (literal.rfind("char(", 0) == 0 || literal.front() != '[') {
    if (literal.rfind("char(", 0) == 0) {
      const std::size_t close = literal.find(')');
      out += static_cast<char>(std::stoi(literal.substr(5, close - 5)));
      return close + 1 == literal.size() ? std::optional(out) : std::nullopt;
    }
    if (!quoted(literal, i, out) || i != literal.size()) return std::nullopt;
    return out;
  }
  for (i = 1; i < literal.size() && literal[i] != ']';) {
    if (literal[i] == ' ') {
      ++i;
    } else if (literal.compare(i, 5, "char(") == 0) {
      const std::size_t close = literal.find(')', i);
      out += static_cast<char>(std::stoi(literal.substr(i + 5, close - i - 5)));
      i = close + 1;
    } else if (!quoted(literal, i, out)) {
      return std::nullopt;
    }
  }
  if (i + 1 != literal.size()) return std::nullopt;
  return out;
}

TEST(LogLiteralFuzzTest, EveryQuotedTextDecodesBackToItself) {
  std::mt19937 rng(20261214);
  auto matlab = makeLogFormatter(1);
  auto python = makeLogFormatter(2);
  auto net = makeLogFormatter(3);
  auto telnet = makeLogFormatter(0);
  for (int round = 0; round < 5000; ++round) {
    const std::string text = randomText(rng);
    EXPECT_EQ(decodeBackslashLiteral(python->quote(text), '\'', 'x', 2), text) << python->quote(text);
    EXPECT_EQ(decodeBackslashLiteral(net->quote(text), '"', 'u', 4), text) << net->quote(text);
    EXPECT_EQ(decodeMatlab(matlab->quote(text)), text) << matlab->quote(text);
    const std::string plain = telnet->quote(text);
    EXPECT_EQ(plain.find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace qorvex
