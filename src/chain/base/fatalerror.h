// The single path for errors after which the node must stop: a disk that is
// full, a database that fails, a block that cannot be written. Any thread may
// take it, holding any lock.
#pragma once

#include <string>

// The fatal path: the text (already translated) becomes the warning text, is
// logged as "*** <text>", shown in an error message box (the emitting thread
// waits for it) and shutdown is requested. Always false, so that a failing
// caller can return its result.
bool AbortOnFatalError(const std::string& strMessage);
// Whether AbortOnFatalError ran in this process: the node then exits with a
// failure code.
bool IsFatalErrorRaised();
