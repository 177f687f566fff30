// The address manager's stored form, the body of "peers.dat" (its envelope's
// checksum would stop a fuzzer at the door, and a damaged file whose checksum
// still matches is exactly what this guards against). Reading may fail with
// a stream error, leaving the book as it was; nothing may crash or hang. A
// book that did load must be consistent, keep working, and write back to a
// form that loads as the same book.
#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/time.h"
#include "net/addrman.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDataStream ss(data, data + size, SERIALIZE_DISK, STREAM_VERSION);
    CAddrman book;
    const std::vector<unsigned char> vchKeyBefore = book.GetBucketKey();
    try {
        book.LoadFromStream(ss);
    } catch (const std::ios_base::failure&) {
        Check(book.Count() == 0);
        Check(book.GetBucketKey() == vchKeyBefore);
        Check(book.CheckConsistency());
        return 0;
    }
    Check(book.CheckConsistency());

    CDataStream ssOut(SERIALIZE_DISK, STREAM_VERSION);
    book.SaveToStream(ssOut);
    CAddrman again;
    again.LoadFromStream(ssOut);
    Check(ssOut.empty());
    Check(again.Count() == book.Count());
    Check(again.GetNewCount() == book.GetNewCount());
    Check(again.GetTriedCount() == book.GetTriedCount());
    Check(again.GetBucketKey() == book.GetBucketKey());
    Check(again.CheckConsistency());

    // The loaded entries go through every operation.
    const int64_t nNow = GetNetworkAdjustedTime();
    const std::vector<CPeerAddress> vSample = book.GetAddr();
    for (const CPeerAddress& addr : vSample) {
        book.Attempt(addr, nNow);
        book.Good(addr, nNow);
        book.Connected(addr, nNow);
        book.Add(addr, addr, 3600);
    }
    if (book.Count() > 0) (void)book.Select(50);
    Check(book.CheckConsistency());
    return 0;
}
