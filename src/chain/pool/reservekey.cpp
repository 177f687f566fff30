/*
 * Holds at most one key pool entry between its reservation and the decision to keep it or give it
 * back. fReserved marks that state, and nIndex and vchPubKey have meaning only while it is set.
 */
#include "chain/pool/walletiface.h"

#include "core/key.h"
#include "core/util/logging.h"

bool CReserveKey::GetReservedKey(CPubKey& pubkeyOut) {
    if (!fReserved) {
        CPubKey pubkey;
        int64_t nIndexReserved = -1;
        if (!wallet.ReserveKeyFromKeyPool(nIndexReserved, pubkey)) return false;
        if (!pubkey.IsValid()) {
            // A pool entry without a usable key pays nobody; hand it back.
            wallet.ReturnKey(nIndexReserved);
            return false;
        }
        // fReserved stays false for the default key, so KeepKey and ReturnKey have nothing to
        // settle.
        if (nIndexReserved == -1) {
            DebugLogPrintf(
                "CReserveKey::GetReservedKey(): Warning: Using default key instead of a new key, top "
                "up your keypool!");
            pubkeyOut = pubkey;
            return true;
        }
        nIndex = nIndexReserved;
        vchPubKey.assign(pubkey.begin(), pubkey.end());
        fReserved = true;
    }
    pubkeyOut = CPubKey(vchPubKey);
    return true;
}

void CReserveKey::KeepKey() {
    if (fReserved) wallet.KeepKey(nIndex);
    fReserved = false;
    nIndex = -1;
    vchPubKey.clear();
}

void CReserveKey::ReturnKey() {
    if (fReserved) wallet.ReturnKey(nIndex);
    // Clearing the flag makes the destructor's call harmless after an explicit KeepKey or
    // ReturnKey.
    fReserved = false;
    nIndex = -1;
    vchPubKey.clear();
}
