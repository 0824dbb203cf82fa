#pragma once
// Text helpers for XML and file names. UTF-8 in and out; the
// operations with a text (in/out) argument change it in place.
#include <string>

namespace qorvex {

// '&' that does not begin &lt; &gt; &amp; &quot; &#digits; or &#xhex; becomes
// "&amp;"; '<' becomes "&lt;", '>' becomes "&gt;". Idempotent.
void escapeXml(std::string& text);

// Replaces the numeric character references "&#x<hex>;" and "&#<digits>;" by
// the characters they encode (surrogate pairs given as two adjacent
// references are joined); references that cannot be decoded stay as text and
// are then neutralised by escapeBadCharRefs.
void decodeNumericEntities(std::string& text);

// References of characters XML cannot hold (surrogates, values 31 or less,
// values beyond U+10FFFF) get their '&' written as "&amp;".
void escapeBadCharRefs(std::string& text);

// The character references of unit texts replaced by plain equivalents
// ("&#956;" -> "u", "&#178;" -> "^2", ...).
std::string unitToPlainText(const std::string& text);

// Removes every "../", then "/", then "..\", then "\", so that the text can
// serve as one file-name component. A result that is empty, "." or ".."
// becomes "_", so it never names the current or the parent directory.
void stripPathSeparators(std::string& text);

}  // namespace qorvex
