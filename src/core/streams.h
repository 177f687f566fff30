// The streams records are serialized into (encodings: core/serialize.h).
//
//  - CDataStream: an in-memory buffer (messages, database values); writes
//    append, reads consume from the front, and a fully read stream frees its
//    buffer. The buffer is wiped before every block of it is freed.
//  - CAutoFile: a stdio file that the stream owns and closes (standard
//    streams excepted).
//  - CBufferedFile: a read-ahead ring over a stdio file for scanning block
//    files, with a bounded step back (rewind margin) and a read limit.
//  - CHashWriteStream: a sink whose result is the double SHA-256 of what was
//    written; SerializeHash hashes one record that way.
//
// Every failure is a stream_failure (a std::ios_base::failure) with a fixed
// text. Streams are not shared between threads.
#pragma once

#include "core/allocators.h"
#include "core/hash.h"
#include "core/serialize.h"
#include "core/uint256.h"

#include <cstdint>
#include <cstdio>
#include <ios>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The standard I/O state bits, as the streams keep them.
enum : uint16_t {
    STREAM_BAD = static_cast<uint16_t>(std::ios_base::badbit),
    STREAM_EOF = static_cast<uint16_t>(std::ios_base::eofbit),
    STREAM_FAIL = static_cast<uint16_t>(std::ios_base::failbit),
};

// State and exception mask shared by the readable streams. Setting a bit that
// is in the mask (bad | fail from construction) raises the given text.
class CStreamState {
public:
    uint16_t rdstate() const { return state; }
    bool good() const { return state == 0; }
    bool eof() const { return (state & STREAM_EOF) != 0; }
    bool fail() const { return (state & (STREAM_BAD | STREAM_FAIL)) != 0; }
    bool bad() const { return (state & STREAM_BAD) != 0; }
    void ClearState(uint16_t n = 0) { state = n; }
    uint16_t exceptions() const { return exceptmask; }
    // Returns the previous mask.
    uint16_t exceptions(uint16_t mask) {
        const uint16_t prev = exceptmask;
        exceptmask = mask;
        return prev;
    }

protected:
    void setstate(uint16_t bits, const char* pszMessage) {
        state |= bits;
        if (bits & exceptmask) ThrowStreamFailure(pszMessage);
    }

private:
    uint16_t state = 0;
    uint16_t exceptmask = STREAM_BAD | STREAM_FAIL;
};

class CDataStream : public CStreamState {
public:
    typedef std::vector<char, zero_after_free_allocator<char>> vector_type;

    CDataStream(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}
    template <typename It>
    CDataStream(It first, It last, int nTypeIn, int nVersionIn)
        : vch(first, last), nType(nTypeIn), nVersion(nVersionIn) {}
    template <typename A>
    CDataStream(const std::vector<unsigned char, A>& vchIn, int nTypeIn, int nVersionIn)
        : CDataStream(vchIn.begin(), vchIn.end(), nTypeIn, nVersionIn) {}
    template <typename A>
    CDataStream(const std::vector<char, A>& vchIn, int nTypeIn, int nVersionIn)
        : CDataStream(vchIn.begin(), vchIn.end(), nTypeIn, nVersionIn) {}

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
    void SetType(int n) { nType = n; }
    void SetVersion(int n) { nVersion = n; }

    // Copies the next n bytes. Reading past the end sets the fail bit and
    // raises "CDataStream::read() : end of data" (with the mask cleared, the
    // destination gets the remaining bytes followed by zeros). A read that
    // reaches the end releases the buffer.
    void read(char* pch, size_t n);
    void write(const char* pch, size_t n) { vch.insert(vch.end(), pch, pch + n); }

    std::string GetUnreadString() const { return std::string(data(), size()); }

    // The unread part, like a vector of bytes.
    size_t size() const { return vch.size() - nReadOffset; }
    bool empty() const { return size() == 0; }
    char* data() { return vch.data() + nReadOffset; }
    const char* data() const { return vch.data() + nReadOffset; }
    vector_type::iterator begin() { return vch.begin() + nReadOffset; }
    vector_type::iterator end() { return vch.end(); }
    vector_type::const_iterator begin() const { return vch.begin() + nReadOffset; }
    vector_type::const_iterator end() const { return vch.end(); }
    char& operator[](size_t i) { return vch[nReadOffset + i]; }
    const char& operator[](size_t i) const { return vch[nReadOffset + i]; }
    void resize(size_t n, char c = 0) { vch.resize(nReadOffset + n, c); }
    void reserve(size_t n) { vch.reserve(nReadOffset + n); }
    // Bytes the buffer has allocated, read ones included.
    size_t capacity() const { return vch.capacity(); }
    // Drops all bytes, read or not, and frees the buffer.
    void clear();

    template <typename T> CDataStream& operator<<(const T& obj) {
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T> CDataStream& operator>>(T&& obj) {
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    vector_type vch;
    size_t nReadOffset = 0;
    int nType;
    int nVersion;
};

class CAutoFile : public CStreamState {
public:
    // Takes ownership of file (which may be null).
    CAutoFile(FILE* fileIn, int nTypeIn, int nVersionIn)
        : file(fileIn), nType(nTypeIn), nVersion(nVersionIn) {}
    ~CAutoFile() { fclose(); }
    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
    void SetType(int n) { nType = n; }
    void SetVersion(int n) { nVersion = n; }

    // Closes the file unless it is standard input, output or error.
    void fclose();
    // Gives up ownership without closing.
    FILE* release() {
        FILE* ret = file;
        file = nullptr;
        return ret;
    }
    FILE* Get() const { return file; }
    bool IsNull() const { return file == nullptr; }

    void read(char* pch, size_t n);
    void write(const char* pch, size_t n);

    template <typename T> CAutoFile& operator<<(const T& obj) {
        if (!file) ThrowStreamFailure("CAutoFile::operator<< : file handle is NULL");
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T> CAutoFile& operator>>(T&& obj) {
        if (!file) ThrowStreamFailure("CAutoFile::operator>> : file handle is NULL");
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    FILE* file;
    int nType;
    int nVersion;
};

class CBufferedFile : public CStreamState {
public:
    static constexpr uint64_t NO_LIMIT = std::numeric_limits<uint64_t>::max();

    // file is not owned. The rewind margin must be below the buffer size.
    CBufferedFile(FILE* fileIn, uint64_t nBufSize, uint64_t nRewindMarginIn, int nTypeIn, int nVersionIn);
    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    // Refuses a read that would pass the limit ("Read attempted past buffer
    // limit") or that leaves no room for the rewind margin ("Read larger than
    // buffer size"); end of file raises "CBufferedFile::Fill : end of file".
    void read(char* pch, size_t n);

    // The logical position: bytes handed to the reader so far.
    uint64_t GetPos() const { return nConsumed; }
    // Moves within the fetched window; out of it, moves to the nearest end
    // of the window and returns false.
    bool SetPos(uint64_t nPos);
    // Moves the file to an absolute offset and empties the window; false
    // when the offset does not fit or the move fails.
    bool Seek(uint64_t nPos);
    // Refuses reads past nPos; false (no change) when nPos is behind the
    // current position. No argument removes the limit.
    bool SetLimit(uint64_t nPos = NO_LIMIT);
    // Advances until the next byte to read is ch (left unread); end of file
    // first raises the fill failure.
    void FindByte(char ch);
    // All fetched bytes are consumed and the file is at its end.
    bool eof() const;

    template <typename T> CBufferedFile& operator>>(T&& obj) {
        ::Unserialize(*this, obj);
        return *this;
    }

private:
    // Reads the next chunk into the ring; only when nConsumed == nFetched.
    void Fill();

    FILE* src;
    uint64_t nFetched = 0;
    uint64_t nConsumed = 0;
    uint64_t nLimit = NO_LIMIT;
    uint64_t nRewindMargin;
    std::vector<char> vchBuf;
    int nType;
    int nVersion;
};

class CHashWriteStream {
public:
    CHashWriteStream(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    void write(const char* pch, size_t n) { ctx.Write(pch, n); }
    // The double SHA-256 of everything written; the digest bytes in order.
    uint256 GetHash() { return ctx.GetDoubleHash(); }

    template <typename T> CHashWriteStream& operator<<(const T& obj) {
        ::Serialize(*this, obj);
        return *this;
    }

private:
    CSha256 ctx;
    int nType;
    int nVersion;
};

// Writes a length-prefixed byte vector into a running hash.
template <typename T, typename A>
void HashWriteByteVector(CHashWriteStream& s, const std::vector<T, A>& vch) {
    SerializeByteVector(s, vch);
}

// The double SHA-256 of obj's serialization.
template <typename T>
uint256 SerializeHash(const T& obj, int nType = SERIALIZE_HASH, int nVersion = STREAM_VERSION) {
    CHashWriteStream ss(nType, nVersion);
    ss << obj;
    return ss.GetHash();
}
