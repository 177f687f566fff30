// Transactions as received from peers or read from disk. The first byte picks
// the stream (type network, disk, hash or disk and hash; version 2000001 or
// 2000000), the rest is the transaction. Reading may fail with a stream
// error; nothing may crash, and what was read must write back to its
// computed size and read back as the same transaction.
#include "core/primitives/transaction.h"
#include "core/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <stdexcept>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int vTypes[] = {SERIALIZE_NETWORK, SERIALIZE_DISK, SERIALIZE_HASH,
                                 SERIALIZE_DISK | SERIALIZE_HASH};
    const int nType = vTypes[data[0] & 3];
    const int nVersion = (data[0] & 4) ? 2000000 : STREAM_VERSION;

    CDataStream ss(data + 1, data + size, nType, nVersion);
    CTransaction tx;
    try {
        ss >> tx;
    } catch (const std::ios_base::failure&) {
        return 0;
    }

    CDataStream ssOut(nType, nVersion);
    ssOut << tx;
    Check(ssOut.size() == tx.SerializedSize(nType, nVersion));
    CTransaction txAgain;
    ssOut >> txAgain;
    Check(ssOut.empty());
    Check(txAgain == tx);
    Check(txAgain.GetHash() == tx.GetHash());
    Check(!(tx.IsCoinBaseTx() && tx.IsCoinStakeTx()));

    try {
        Check(IsValidAmount(tx.GetValueOut()));
    } catch (const std::runtime_error&) {
    }
    (void)tx.IsLockTimeFinal(1, 1);
    (void)tx.ToDebugString();
    return 0;
}
