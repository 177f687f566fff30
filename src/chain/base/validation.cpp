/*
 * Records check outcomes in a result where error outranks invalid: Reject adds score only until
 * Fatal has run.
 */
#include "chain/base/validation.h"

#include "chain/base/fatalerror.h"
#include "core/util/logging.h"

bool CValidationResult::Reject(int nScoreIn, const std::string& strMessage, bool fCorruptIn) {
    // An empty text: the caller has logged the cause already.
    if (!strMessage.empty()) LogError("%s", strMessage.c_str());
    if (mode != MODE_ERROR) {
        nScore += nScoreIn;
        mode = MODE_INVALID;
        fCorrupt = fCorruptIn;
    }
    return false;
}

bool CValidationResult::Fatal(const std::string& strMessage) {
    AbortOnFatalError(strMessage);
    // Set without a test, so an earlier invalid result also becomes an error.
    mode = MODE_ERROR;
    return false;
}
