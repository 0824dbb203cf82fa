#pragma once
// Texts of JSON node listings: the empty listing and the merge of two
// listings whose members are objects.
#include <string>

namespace qorvex {

// "{", newline, "}", newline.
std::string emptyJsonObjectText();
// Appends the members of `source` to those of `target`. When `target` has no
// member (an empty object or empty text) it becomes a copy of `source`.
void appendJsonObjectMembers(std::string& target, const std::string& source);

}  // namespace qorvex
