#pragma once
// Path expressions: node paths that may hold the wildcard '*' in any level,
// or "*" and "/*" for everything. Expressions become case-insensitive
// Perl-syntax regular expressions; other characters keep their regex meaning.
#include <boost/regex.hpp>

#include <string>

namespace qorvex {

bool containsWildcard(const std::string& expression);
// Exactly "*" or "/*".
bool isSelectAllExpression(const std::string& expression);
// "*", "/*", or a '/'-rooted expression with a wildcard before a later level.
bool isWildcardPathExpression(const std::string& expression);
// Empty after trimming, or only ASCII letters, digits, '_', '/' and '*'.
bool isValidPathExpression(const std::string& expression);

// A wildcard level followed by more levels becomes "[^/]+/", any other '*'
// "[^/]*", and a trailing wildcard needs at least one character.
std::string wildcardToRegexText(const std::string& expression);
// Matches the nodes the expression names and every node below them.
boost::regex subtreePathRegex(const std::string& expression);
// Every '*' one level; with `recursive` also everything below.
boost::regex wildcardPathRegex(const std::string& expression, bool recursive);

// Whole-string match.
bool regexMatchString(const std::string& text, const boost::regex& re);

}  // namespace qorvex
