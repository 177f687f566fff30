/*
 * Looks a transaction up by its stored position first and falls back to GetTransaction when no
 * position is stored or the read fails.
 */
#include "chain/stake/stakesource.h"

#include "chain/base/chainlock.h"
#include "chain/pool/merkletx.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/txdb.h"
#include "core/primitives/block.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/version.h"

#include <cstdio>
#include <exception>

namespace {

// The transaction at a stored position, checked against its identifier.
bool ReadTransactionAt(const CTxDiskPos& pos, const uint256& hash, CTransaction& tx, uint256& hashBlock) {
    CAutoFile file(OpenBlockFile(pos, true), SERIALIZE_DISK, CLIENT_VERSION);
    if (file.IsNull()) return LogError("FindSourceTransaction() : OpenBlockFile failed");
    CBlockHead header;
    CTransaction txRead;
    try {
        // Reading the header leaves the stream just behind it, which is where nTxOffset counts
        // from.
        file >> header;
        if (std::fseek(file.Get(), pos.nTxOffset, SEEK_CUR) != 0)
            return LogError("FindSourceTransaction() : deserialize or I/O error");
        file >> txRead;
    } catch (const std::exception&) {
        return LogError("FindSourceTransaction() : deserialize or I/O error");
    }
    // The outputs are assigned only after this check, so a failed read leaves tx and hashBlock as
    // they were.
    if (txRead.GetHash() != hash) return LogError("FindSourceTransaction() : txid mismatch");
    tx = txRead;
    hashBlock = header.GetHash();
    return true;
}

} // namespace

bool FindSourceTransaction(const uint256& hash, CTransaction& tx, uint256& hashBlock) {
    LOCK(cs_main);
    CTxDiskPos pos;
    if (pblockTreeDB && pblockTreeDB->ReadTxPosition(hash, pos) &&
        ReadTransactionAt(pos, hash, tx, hashBlock))
        return true;
    // Clears whatever the caller passed in, so that an old block hash cannot be mistaken for a
    // result of the fallback.
    hashBlock.SetNull();
    return GetTransaction(hash, tx, hashBlock, true);
}
