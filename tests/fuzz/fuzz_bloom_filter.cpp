// Bloom filters as peers load them ("filterload"), followed by transactions
// to match. The input is the filter payload, then any number of network
// transactions. A filter outside the limits is refused as the node refuses
// it; a usable one must match without crashing, survive a trip over the
// wire unchanged, and contain every element inserted into it.
#include "core/primitives/transaction.h"
#include "core/streams.h"
#include "net/bloom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <string>
#include <vector>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDataStream ss(data, data + size, SERIALIZE_NETWORK, STREAM_VERSION);
    CPeerBloomFilter filter;
    try {
        ss >> filter;
    } catch (const std::ios_base::failure&) {
        return 0;
    }
    if (!filter.IsWithinLimits()) return 0;

    // Lengths may come in a longer form than the one written, so the filter
    // is compared field by field after a trip over the wire, and the written
    // form must read back to itself byte for byte.
    CDataStream ssOut(SERIALIZE_NETWORK, STREAM_VERSION);
    ssOut << filter;
    const std::string strOut(ssOut.begin(), ssOut.end());
    Check(ssOut.size() <= size - ss.size());
    CPeerBloomFilter back;
    ssOut >> back;
    Check(ssOut.empty());
    Check(back.vchFilterBits == filter.vchFilterBits &&
          back.nHashFunctionCount == filter.nHashFunctionCount && back.nFilterTweak == filter.nFilterTweak &&
          back.nFilterFlags == filter.nFilterFlags);
    CDataStream ssAgain(SERIALIZE_NETWORK, STREAM_VERSION);
    ssAgain << back;
    Check(std::string(ssAgain.begin(), ssAgain.end()) == strOut);

    // The filter as the node keeps it: a copy with its flags recomputed.
    CPeerBloomFilter copy = filter;
    copy.UpdateFullEmpty();
    Check(copy.fFilterFull == filter.fFilterFull && copy.fFilterEmpty == filter.fFilterEmpty);

    while (!ss.empty()) {
        CTransaction tx;
        try {
            ss >> tx;
        } catch (const std::ios_base::failure&) {
            break;
        }
        const uint256 hash = tx.GetHash();
        const bool fMatch = filter.MatchAndUpdate(tx, hash);
        // Matching again can only find more: updates add bits, never remove them.
        Check(!fMatch || filter.MatchAndUpdate(tx, hash));
        filter.InsertHash(hash);
        Check(filter.ContainsHash(hash));
        Check(filter.MatchAndUpdate(tx, hash));
        for (const CTxIn& txin : tx.vin) {
            filter.InsertOutPoint(txin.prevout);
            Check(filter.ContainsOutPoint(txin.prevout));
            filter.Insert(txin.scriptSig);
            Check(filter.Contains(txin.scriptSig));
        }
    }
    return 0;
}
