// chain/base/: what every part of the chain library reports with and runs
// on: the validation result (validation.h) and the fatal-error path
// (fatalerror.h), the chain lock cs_main (chainlock.h), the script-check
// worker queue and its job (checkqueue.h, scriptcheck.h), and the peer that
// delivered a block as the chain sees it (blocksender.h). It includes only
// the libraries below the chain.

// CValidationResult: the outcome of a consensus check (valid, invalid,
// error), the misbehaviour score the sending peer earns and whether the data
// may have been corrupted on the way. The checks report through it, and so do
// the stores when they fail underneath one.
#pragma once

#include <string>

class CValidationResult {
public:
    enum Mode {
        MODE_VALID = 0,
        MODE_INVALID = 1,
        // A failure of the node itself (disk, database), not of the data.
        MODE_ERROR = 2,
    };

    // Logs strMessage through LogError (nothing when it is empty); then, unless the mode is already
    // error, adds nScore to the score, sets the mode invalid and sets the
    // corruption flag to fCorrupt. Always false, so that a failing check can
    // return the call.
    bool Reject(int nScore, const std::string& strMessage, bool fCorrupt = false);
    // Reject without score.
    bool Invalid(const std::string& strMessage) { return Reject(0, strMessage); }
    // The fatal path: strMessage goes to AbortOnFatalError (which asks the
    // node to stop) and the mode becomes error. Always false.
    bool Fatal(const std::string& strMessage);

    Mode GetMode() const { return mode; }
    bool IsValid() const { return mode == MODE_VALID; }
    bool IsInvalid() const { return mode == MODE_INVALID; }
    bool IsError() const { return mode == MODE_ERROR; }
    // Invalid, with the accumulated score in nScoreOut.
    bool IsInvalid(int& nScoreOut) const {
        if (!IsInvalid()) return false;
        nScoreOut = nScore;
        return true;
    }
    int GetScore() const { return nScore; }
    // The data may have been damaged in transit rather than being wrong at
    // its source, so it may be asked for again.
    bool CorruptionPossible() const { return fCorrupt; }

private:
    Mode mode = MODE_VALID;
    int nScore = 0;
    bool fCorrupt = false;
};
