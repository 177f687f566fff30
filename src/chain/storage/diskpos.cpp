/*
 * Renders block positions and block-file statistics as text, and widens a file's height and time
 * ranges as blocks are counted in.
 */
#include "chain/storage/diskpos.h"

#include "core/util/format.h"
#include "core/util/text.h"

std::string CDiskBlockPos::ToString() const {
    return FormatString("CDiskBlockPos(nFile=%i, nPos=%u)", nFile, nPos);
}

void CBlockFileInfo::AddBlock(uint32_t nHeight, uint64_t nTime) {
    // The zeros of an empty file are no real minimum, so nBlocks is tested before it is raised:
    // heights 7 then 5 give 5...7, not 0...7.
    if (nBlocks == 0 || nHeightFirst > nHeight) nHeightFirst = nHeight;
    if (nBlocks == 0 || nTimeFirst > nTime) nTimeFirst = nTime;
    nBlocks++;
    if (nHeight > nHeightLast) nHeightLast = nHeight;
    if (nTime > nTimeLast) nTimeLast = nTime;
}

std::string CBlockFileInfo::ToString() const {
    return FormatString("CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", nBlocks, nSize,
                        nHeightFirst, nHeightLast,
                        FormatDateTime("%Y-%m-%d", static_cast<int64_t>(nTimeFirst)).c_str(),
                        FormatDateTime("%Y-%m-%d", static_cast<int64_t>(nTimeLast)).c_str());
}
