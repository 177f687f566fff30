/*
 * Scans a file front to back for block records and hands each block that parses to ProcessBlock.
 * nRewind carries the scan from one attempt to the next: it points just past the first byte of a
 * failed candidate, or at the end of a parsed block. The inner try blocks absorb damage to a
 * single record, while the outer one sends other runtime errors down the fatal-error path.
 */
#include "chain/blockimport.h"

#include "chain/base/chainlock.h"
#include "chain/base/fatalerror.h"
#include "chain/blockprocess.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/txdb.h"
#include "core/primitives/block.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <boost/thread/thread.hpp>

#include <cinttypes>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Room for two of the largest blocks; a failed record can be rewound over
// the largest block and its framing.
constexpr uint64_t IMPORT_BUFFER_SIZE = 2 * MAX_BLOCK_SIZE;
constexpr uint64_t IMPORT_REWIND_MARGIN = MAX_BLOCK_SIZE + RECORD_HEADER_SIZE;
// The smallest record that can hold a block: its header.
constexpr uint32_t MIN_BLOCK_RECORD_SIZE = 80;

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool LoadExternalBlockFile(std::FILE* fileIn, CDiskBlockPos* dbp) {
    // Ownership is taken before the first return, so the file is closed on every way out, a thread
    // interruption included.
    std::unique_ptr<std::FILE, CFileCloser> file(fileIn);
    if (!file) return false;
    const int64_t nStart = GetWallClockMillis();

    int nLoaded = 0;
    try {
        CBufferedFile blkdat(file.get(), IMPORT_BUFFER_SIZE, IMPORT_REWIND_MARGIN, SERIALIZE_DISK,
                             STREAM_VERSION);
        uint64_t nStartByte = 0;
        if (dbp) {
            // What the index holds of this file already was indexed before.
            CBlockFileInfo info;
            if (pblockTreeDB && pblockTreeDB->LoadFileInfo(dbp->nFile, info)) {
                nStartByte = info.nSize;
                blkdat.Seek(info.nSize);
            }
        }

        uint64_t nRewind = blkdat.GetPos();
        while (blkdat.good() && !blkdat.eof()) {
            boost::this_thread::interruption_point();

            blkdat.SetPos(nRewind);
            nRewind++; // a failed candidate is retried one byte further on
            blkdat.SetLimit();
            uint32_t nSize = 0;
            try {
                blkdat.FindByte(static_cast<char>(pchNetMagic[0]));
                // With the first magic byte found at offset 1000 the retry point becomes 1001, so
                // a false match cannot hide a real message start that overlaps it.
                nRewind = blkdat.GetPos() + 1;
                unsigned char buf[MESSAGE_START_SIZE];
                blkdat.read(reinterpret_cast<char*>(buf), sizeof(buf));
                if (std::memcmp(buf, pchNetMagic, sizeof(buf)) != 0) continue;
                blkdat >> nSize;
                if (nSize < MIN_BLOCK_RECORD_SIZE || nSize > MAX_BLOCK_SIZE) continue;
            } catch (const std::exception&) {
                // No further record header in the file: the scan is done.
                break;
            }

            const uint64_t nBlockPos = blkdat.GetPos();
            CBlock block;
            try {
                // Corrupt counts inside the block cannot carry the read into the following
                // records: passing the limit throws, and the scan resumes inside this record.
                blkdat.SetLimit(nBlockPos + nSize);
                blkdat >> block;
                nRewind = blkdat.GetPos();
            } catch (const std::exception&) {
                DebugLogPrintf("%s() : Deserialize or I/O error caught during load\n",
                               "bool LoadExternalBlockFile(FILE*, CDiskBlockPos*)");
                continue;
            }

            if (nBlockPos >= nStartByte) {
                LOCK(cs_main);
                // ProcessBlock passes dbp on to AcceptBlock as the block's existing location, so
                // nPos must be the offset of the block itself, behind its message start and size.
                if (dbp) dbp->nPos = static_cast<uint32_t>(nBlockPos);
                CValidationResult state;
                // A block with an unknown predecessor counts too: without a sender ProcessBlock
                // drops it and returns true.
                if (ProcessBlock(state, nullptr, block, dbp)) nLoaded++;
                if (state.IsError()) break;
            }
        }
    } catch (const std::runtime_error& e) {
        AbortOnFatalError(TranslateText("Error: system error: ") + e.what());
    }
    file.reset();

    if (nLoaded > 0)
        DebugLogPrintf("Loaded %i blocks from external file in %" PRId64 "ms\n", nLoaded,
                       GetWallClockMillis() - nStart);
    return nLoaded > 0;
}
