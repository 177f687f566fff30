// Moving the wallet file as a whole: the flush thread, which detaches it from
// the environment's log a little while after the last write so that the file
// on disk is complete by itself, and the backup, which copies the detached
// file where the user says.
#pragma once

#include <cstdint>
#include <string>

class CWallet;

// The flush thread's watch over nWalletDBUpdateCount: once the count has
// stood still for 2 seconds since it last changed, and no file of the
// environment has an open handle, the file is detached ("Flushing
// wallet.dat", "Flushed wallet.dat <n>ms"). A busy environment lock or an
// open handle puts the flush off to a later poll.
class CWalletFlusher {
public:
    // Takes the count as it is now, at nNowSeconds.
    CWalletFlusher(std::string strFileIn, int64_t nNowSeconds);
    // One poll, every 500 ms; true when it flushed.
    bool Poll(int64_t nNowSeconds);

private:
    const std::string strFile;
    unsigned int nLastSeen;
    unsigned int nLastFlushed;
    int64_t nLastWalletUpdate;
};

// The flush thread's body ("quorvelle-wallet"): polls until interrupted. Only
// the first call of the process runs, and not at all with "-flushwallet=0".
void WalletFlushThread(const std::string& strFile);

// Waits until the wallet's file has no open handle, detaches it and copies
// it to strDest (into it, under the wallet's file name, when it is a
// directory), replacing a file there; the copy is readable by its owner
// only. False, logged, when the copy fails, when the destination is the
// wallet's file itself (same device and inode) or the wallet has no file.
bool BackupWallet(const CWallet& wallet, const std::string& strDest);
