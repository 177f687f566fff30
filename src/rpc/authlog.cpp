/*
 * Sends wrong-password lines and the closing report through one process-wide log book, created on
 * first use, so attempts over separate connections from an address draw on one allowance.
 */
#include "rpc/authlog.h"

#include "core/util/loglimit.h"

CLogLimitBook& PasswordAttemptLogBook() {
    // Never destroyed: a worker still serving at exit may log.
    static CLogLimitBook* const pBook = new CLogLimitBook("RPC client");
    return *pBook;
}

void LogIncorrectPasswordAttempt(const std::string& strClientAddress) {
    PasswordAttemptLogBook().Printf(strClientAddress, "ThreadRPCServer incorrect password attempt from %s\n",
                                    strClientAddress.c_str());
}

void LogLeftOutPasswordAttempts() {
    PasswordAttemptLogBook().ForgetAll();
}
