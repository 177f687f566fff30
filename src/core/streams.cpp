/*
 * Moves bytes between callers and a memory buffer, a stdio file or a read-ahead ring. The memory
 * stream consumes by advancing an offset and frees its storage once nothing is left. The ring
 * keeps two running counts, nFetched and nConsumed, and each one modulo the buffer size is an
 * index into it. Reading and byte searching call Fill when the counts meet, while SetPos and Seek
 * move them.
 */
#include "core/streams.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

void CDataStream::read(char* pch, size_t n) {
    const size_t nAvail = vch.size() - nReadOffset;
    if (n < nAvail) {
        if (n != 0) std::memcpy(pch, &vch[nReadOffset], n);
        nReadOffset += n;
        return;
    }
    if (n > nAvail) {
        setstate(STREAM_FAIL, "CDataStream::read() : end of data");
        // Reached only when the fail bit is out of the exception mask. Zeroing comes before n is
        // cut down, so asking for 10 bytes with 4 left yields those 4 and then six zeros.
        std::memset(pch, 0, n);
        n = nAvail;
    }
    if (n != 0) std::memcpy(pch, &vch[nReadOffset], n);
    // Fully consumed: give the (wiped) memory back.
    clear();
}

void CDataStream::clear() {
    // Swapping with a temporary destroys the old storage at once; vector::clear would keep the
    // capacity.
    vector_type().swap(vch);
    nReadOffset = 0;
}

void CAutoFile::fclose() {
    if (file != nullptr && file != stdin && file != stdout && file != stderr) ::fclose(file);
    // Makes a second call, such as the one from the destructor, do nothing.
    file = nullptr;
}

void CAutoFile::read(char* pch, size_t n) {
    if (!file) ThrowStreamFailure("CAutoFile::read : file handle is NULL");
    if (std::fread(pch, 1, n, file) != n)
        setstate(STREAM_FAIL,
                 std::feof(file) ? "CAutoFile::read : end of file" : "CAutoFile::read : fread failed");
}

void CAutoFile::write(const char* pch, size_t n) {
    if (!file) ThrowStreamFailure("CAutoFile::write : file handle is NULL");
    if (std::fwrite(pch, 1, n, file) != n) setstate(STREAM_FAIL, "CAutoFile::write : write failed");
}

CBufferedFile::CBufferedFile(FILE* fileIn, uint64_t nBufSize, uint64_t nRewindMarginIn, int nTypeIn,
                             int nVersionIn)
    : src(fileIn), nRewindMargin(nRewindMarginIn), vchBuf(nBufSize), nType(nTypeIn), nVersion(nVersionIn) {
    // A margin that fills the whole ring would leave no room to fetch into.
    if (nRewindMarginIn >= nBufSize)
        throw std::invalid_argument("Rewind limit must be less than buffer size");
}

void CBufferedFile::Fill() {
    const uint64_t nSize = vchBuf.size();
    const uint64_t nPos = nFetched % nSize;
    // Stops at the ring's end and spares the last nRewindMargin bytes. With a ring of 100 and a
    // margin of 20, the first fetch asks for 80 bytes and, if filled, the next for 20.
    const uint64_t nAvail = std::min(nSize - nPos, nSize - nRewindMargin);
    const size_t nRead = std::fread(&vchBuf[nPos], 1, nAvail, src);
    if (nRead == 0) {
        const char* pszMessage =
            std::feof(src) ? "CBufferedFile::Fill : end of file" : "CBufferedFile::Fill : fread failed";
        setstate(STREAM_FAIL, pszMessage);
        // Raised whatever the mask: the reader cannot make progress.
        ThrowStreamFailure(pszMessage);
    }
    nFetched += nRead;
}

void CBufferedFile::read(char* pch, size_t n) {
    // Testing n first keeps nLimit - n from wrapping below zero.
    if (n > nLimit || nConsumed > nLimit - n) ThrowStreamFailure("Read attempted past buffer limit");
    if (n + nRewindMargin > vchBuf.size()) ThrowStreamFailure("Read larger than buffer size");
    const uint64_t nSize = vchBuf.size();
    while (n > 0) {
        if (nConsumed == nFetched) Fill();
        const uint64_t nPos = nConsumed % nSize;
        // At position 90 of a 100-byte ring, a 30-byte read copies at most 10 bytes, then
        // continues from index 0.
        const size_t nNow = static_cast<size_t>(std::min<uint64_t>({n, nSize - nPos, nFetched - nConsumed}));
        std::memcpy(pch, &vchBuf[nPos], nNow);
        nConsumed += nNow;
        pch += nNow;
        n -= nNow;
    }
}

bool CBufferedFile::SetPos(uint64_t nPos) {
    nConsumed = nPos;
    // With 80 bytes fetched and a margin of 20, position 60 is accepted but 50 becomes 60.
    if (nConsumed + nRewindMargin < nFetched) {
        nConsumed = nFetched - nRewindMargin;
        return false;
    }
    if (nConsumed > nFetched) {
        nConsumed = nFetched;
        return false;
    }
    return true;
}

bool CBufferedFile::Seek(uint64_t nPos) {
    if (nPos > static_cast<uint64_t>(std::numeric_limits<long>::max())) return false;
    if (std::fseek(src, static_cast<long>(nPos), SEEK_SET) != 0) return false;
    const long nNew = std::ftell(src);
    if (nNew < 0) return false;
    // Equal counts make the next read call Fill.
    nFetched = nConsumed = static_cast<uint64_t>(nNew);
    ClearState();
    return true;
}

bool CBufferedFile::SetLimit(uint64_t nPos) {
    if (nPos < nConsumed) return false;
    nLimit = nPos;
    return true;
}

void CBufferedFile::FindByte(char ch) {
    while (true) {
        if (nConsumed == nFetched) Fill();
        if (vchBuf[nConsumed % vchBuf.size()] == ch) return;
        nConsumed++;
    }
}

bool CBufferedFile::eof() const {
    return nConsumed == nFetched && std::feof(src);
}
