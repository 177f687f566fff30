#include "platform/debugger.h"

#include <cstdio>

namespace platform {

void WriteDebuggerLine(const std::string& line) {
    // One call per line, so lines of different threads do not interleave.
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace platform
