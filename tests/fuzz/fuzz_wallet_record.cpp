// One record of a wallet file, as the loader and the keys-only recovery read
// it into a wallet: the first byte is the key's length, then the key, then
// the value. Damaged files are outside input: reading may refuse the record
// but must never crash, and a key record it accepts must be in the store.
#include "wallet/wallet.h"
#include "wallet/walletload.h"

#include "core/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t nKeySize = data[0];
    if (nKeySize > size - 1) return 0;
    CDataStream ssKey(data + 1, data + 1 + nKeySize, SERIALIZE_DISK, STREAM_VERSION);
    CDataStream ssValue(data + 1 + nKeySize, data + size, SERIALIZE_DISK, STREAM_VERSION);

    CWallet wallet;
    CWalletLoadState wss;
    std::string strType, strErr;
    LOCK(wallet.cs_wallet);
    const bool fRead = ReadKeyValue(&wallet, ssKey, ssValue, wss, strType, strErr);
    if (!fRead) return 0;
    if (strType == "key" || strType == "wkey" || strType == "ckey") {
        std::set<CKeyID> setKeys;
        wallet.GetKeys(setKeys);
        Check(setKeys.size() == 1);
        Check(strType == "ckey" || !wallet.IsEncrypted());
    }
    if (strType == "tx")
        Check(wallet.mapWallet.size() == 1 && wallet.mapWallet.begin()->second.pwallet == &wallet);
    return 0;
}
