#pragma once
// The text a script's user reads for an exception: the message without the
// exception's class name and status code, which the caller gets on its own.
#include <string>
#include <string_view>

namespace qorvex {

// "QXAPIReadOnlyException with status code: 32787 - Attempt to set a
// read-only node. Extended information: Node /a is read-only." reads
// "Attempt to set a read-only node: Node /a is read-only."; a message not in
// that form is returned as it stands.
std::string userText(std::string_view what);

}  // namespace qorvex
