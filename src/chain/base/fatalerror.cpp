#include "chain/base/fatalerror.h"

#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/logging.h"

#include <boost/signals2/last_value.hpp>

#include <atomic>

namespace {

// Any thread may raise a fatal error; the entry point reads it at exit.
std::atomic<bool> fFatalErrorRaised{false};

} // namespace

bool IsFatalErrorRaised() {
    return fFatalErrorRaised;
}

bool AbortOnFatalError(const std::string& strMessage) {
    fFatalErrorRaised = true;
    strWarningText = strMessage;
    DebugLogPrintf("*** %s\n", strMessage.c_str());
    try {
        uiSignalHub.ShowMessageBox(strMessage, "", MSG_ERROR);
    } catch (const boost::signals2::no_slots_error&) {
        // No front end is attached (yet): the log line has to do.
    }
    RequestShutdown();
    return false;
}
