#pragma once
// Cadl parser entry: a hand-written recursive-descent parser over the scanner.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"

#include <string_view>

namespace qorvex::awg {

// Deepest nesting the parser accepts: its own recursion (parentheses, unary
// chains, blocks, statements) and the depth of the tree it builds (operator
// chains included). Chosen so that the deepest accepted tree of each shape
// survives parse, clone, dump and evaluation on an 8 MiB stack under ASan.
inline constexpr int maxNestingDepth = 1000;

// Parses a whole program. Returns the root, or null for a program without
// statements or after a syntax error. Scanner complaints are reported through
// context.warning and context.setError and do not stop the parse; the first
// syntax error does. The caller resets the context first.
ExpressionPtr parse(std::string_view text, ParseContext& context);

}  // namespace qorvex::awg
