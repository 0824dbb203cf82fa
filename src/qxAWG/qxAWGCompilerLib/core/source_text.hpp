#pragma once
// Line handling of source texts.
#include <string>
#include <string_view>
#include <vector>

namespace qorvex::awg {

// "\r\n" to "\n" when the text has any; else lone "\r" to "\n"; else unchanged.
std::string normalizeLineEndings(std::string text);
// The lines between "\n"s, without them, as views into text.
std::vector<std::string_view> lineViews(std::string_view text);

}  // namespace qorvex::awg
