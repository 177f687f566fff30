#include "chain/storage/coinrecord.h"

namespace {

// Counts what the writers would write; the stored forms do not depend on the
// stream type or version.
CSizeComputer StoredFormCounter() {
    return CSizeComputer(SERIALIZE_DISK, STREAM_VERSION);
}

} // namespace

size_t StoredOutputSize(const CTxOut& txout) {
    CSizeComputer s = StoredFormCounter();
    WriteStoredOutput(s, txout);
    return s.size();
}

size_t CBlockUndo::SerializedSize() const {
    CSizeComputer s = StoredFormCounter();
    s << *this;
    return s.size();
}
