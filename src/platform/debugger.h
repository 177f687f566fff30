// The debugger output channel. Linux has none, so lines meant for an attached
// debugger go to standard error.
#pragma once

#include <string>

namespace platform {

// Sends one line (given without its newline) to the debugger output.
void WriteDebuggerLine(const std::string& line);

} // namespace platform
