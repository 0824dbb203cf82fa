#pragma once
// Line handling of source texts.
#include <string>
#include <vector>

namespace qorvex::awg {

// "\r\n" to "\n" when the text has any; else lone "\r" to "\n"; else unchanged.
std::string normalizeLineEndings(std::string text);
// The lines between "\n"s, without them.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace qorvex::awg
