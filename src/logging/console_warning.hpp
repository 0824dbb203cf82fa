#pragma once
// Warnings a script's user must see, whatever the log settings.
#include <string>

namespace qorvex::logging {

// A warning the user of a script must see (a measurement that waits and
// says why): logged at warning level, which the console takes at the default
// threshold, and, while logging is off, written to the console (std::clog)
// as "Warning: <message>". Never throws.
void warnOnConsole(const std::string& message) noexcept;

}  // namespace qorvex::logging
