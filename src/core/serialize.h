// Byte encodings shared by every stored or sent record.
//
// A stream is any class with write(const char*, size_t), read(char*, size_t),
// GetType() and GetVersion(); the streams of core/streams.h qualify. On it:
//  - integers and bool: fixed width, little-endian;
//  - compact size (WriteCompactSize / ReadCompactSize): counts and lengths;
//  - base-128 integer (WriteBase128Int / ReadBase128Int, or s << Base128(n)):
//    the variable-length integer of database and undo records;
//  - strings, byte vectors, vectors, pairs, maps and sets: count, then items;
//  - fixed arrays (C arrays, std::array): the items, no count (plain char
//    arrays are refused, so that a string literal is never raw bytes);
//  - any other class: its own Serialize(s) / Unserialize(s) members.
// Readers replace the destination; writers append. Running out of data is the
// stream's failure; a forged count never makes a reader reserve more than
// about 5,000,000 bytes beyond the data it has actually read.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Stream type flags, combined in a stream's nType.
enum {
    SERIALIZE_NETWORK = (1 << 0),
    SERIALIZE_DISK = (1 << 1),
    SERIALIZE_HASH = (1 << 2),
};

// The stream version of this node's own disk and hash streams (the client
// version number).
static constexpr int STREAM_VERSION = 2000001;

// Largest count or length a compact size may announce.
static constexpr uint64_t MAX_COMPACT_SIZE = 0x02000000;
// How far a vector reader may allocate ahead of the bytes it has read.
static constexpr size_t MAX_VECTOR_BATCH_BYTES = 5000000;

// The stream failure every serialization and stream error is raised as. It
// is a std::ios_base::failure whose what() is exactly the given text (the
// standard one appends the error-code message).
class stream_failure : public std::ios_base::failure {
public:
    explicit stream_failure(const std::string& str) : std::ios_base::failure(str), strMessage(str) {}
    const char* what() const noexcept override { return strMessage.c_str(); }

private:
    std::string strMessage;
};

[[noreturn]] inline void ThrowStreamFailure(const char* pszMessage) {
    throw stream_failure(pszMessage);
}

namespace serialize_detail {

template <typename T>
constexpr bool is_byte_v =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>;

template <typename Stream, typename I> inline void WriteLE(Stream& s, I v) {
    using U = std::make_unsigned_t<I>;
    const U u = static_cast<U>(v);
    unsigned char buf[sizeof(I)];
    for (size_t i = 0; i < sizeof(I); i++)
        buf[i] = static_cast<unsigned char>(u >> (8 * i));
    s.write(reinterpret_cast<const char*>(buf), sizeof(I));
}

template <typename I, typename Stream> inline I ReadLE(Stream& s) {
    using U = std::make_unsigned_t<I>;
    unsigned char buf[sizeof(I)];
    s.read(reinterpret_cast<char*>(buf), sizeof(I));
    U u = 0;
    for (size_t i = 0; i < sizeof(I); i++)
        u = static_cast<U>(u | (static_cast<U>(buf[i]) << (8 * i)));
    return static_cast<I>(u);
}

} // namespace serialize_detail

//
// Compact size
//

constexpr unsigned int CompactSizeLength(uint64_t n) {
    return n < 253 ? 1 : n <= 0xffff ? 3 : n <= 0xffffffff ? 5 : 9;
}

template <typename Stream> void WriteCompactSize(Stream& s, uint64_t n) {
    using namespace serialize_detail;
    if (n < 253) {
        WriteLE(s, static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
        WriteLE(s, static_cast<uint8_t>(253));
        WriteLE(s, static_cast<uint16_t>(n));
    } else if (n <= 0xffffffff) {
        WriteLE(s, static_cast<uint8_t>(254));
        WriteLE(s, static_cast<uint32_t>(n));
    } else {
        WriteLE(s, static_cast<uint8_t>(255));
        WriteLE(s, n);
    }
}

// Raises "ReadCompactSize() : size too large" above MAX_COMPACT_SIZE, before
// anything is allocated for the value. Non-minimal forms are accepted.
template <typename Stream> uint64_t ReadCompactSize(Stream& s) {
    using namespace serialize_detail;
    const uint8_t chSize = ReadLE<uint8_t>(s);
    uint64_t n;
    if (chSize < 253) return chSize;
    if (chSize == 253) return ReadLE<uint16_t>(s);
    if (chSize == 254)
        n = ReadLE<uint32_t>(s);
    else
        n = ReadLE<uint64_t>(s);
    if (n > MAX_COMPACT_SIZE) ThrowStreamFailure("ReadCompactSize() : size too large");
    return n;
}

//
// Base-128 integer: 7 bits a byte, most significant group first, bit 7 set on
// all but the last byte; the "- 1" per continuation gives each value exactly
// one encoding.
//

template <typename I> unsigned int Base128IntLength(I n) {
    static_assert(std::is_integral_v<I>, "base-128 integers are integral");
    using U = std::make_unsigned_t<I>;
    U u = static_cast<U>(n);
    unsigned int nLen = 1;
    while (u > 0x7f) {
        u = static_cast<U>((u >> 7) - 1);
        nLen++;
    }
    return nLen;
}

// Signed values must not be negative.
template <typename Stream, typename I> void WriteBase128Int(Stream& s, I n) {
    static_assert(std::is_integral_v<I>, "base-128 integers are integral");
    if constexpr (std::is_signed_v<I>) assert(n >= 0);
    using U = std::make_unsigned_t<I>;
    U u = static_cast<U>(n);
    unsigned char buf[(sizeof(I) * 8 + 6) / 7];
    size_t nLen = 0;
    while (true) {
        buf[nLen] = static_cast<unsigned char>((u & 0x7f) | (nLen ? 0x80 : 0x00));
        if (u <= 0x7f) break;
        u = static_cast<U>((u >> 7) - 1);
        nLen++;
    }
    // Produced least significant first; emitted most significant first.
    for (size_t i = nLen + 1; i-- > 0;)
        serialize_detail::WriteLE(s, buf[i]);
}

// A value that does not fit I wraps (no length limit of its own; a run of
// continuation bytes ends at the stream's end of data).
template <typename I, typename Stream> I ReadBase128Int(Stream& s) {
    static_assert(std::is_integral_v<I>, "base-128 integers are integral");
    using U = std::make_unsigned_t<I>;
    U n = 0;
    while (true) {
        const uint8_t chData = serialize_detail::ReadLE<uint8_t>(s);
        n = static_cast<U>((n << 7) | (chData & 0x7f));
        if (chData & 0x80)
            n++;
        else
            return static_cast<I>(n);
    }
}

// Lets a record write `s << Base128(nHeight)` and read `s >> Base128(nHeight)`.
template <typename I> class CBase128Ref {
public:
    explicit CBase128Ref(I& nIn) : n(nIn) {}
    template <typename Stream> void Serialize(Stream& s) const { WriteBase128Int(s, n); }
    template <typename Stream> void Unserialize(Stream& s) { n = ReadBase128Int<std::remove_const_t<I>>(s); }

private:
    I& n;
};

template <typename I> CBase128Ref<I> Base128(I& n) {
    return CBase128Ref<I>(n);
}
template <typename I> CBase128Ref<const I> Base128(const I& n) {
    return CBase128Ref<const I>(n);
}

//
// Declarations first, so that every container overload sees every other one
// whatever the nesting.
//

#define QUORVELLE_SERIALIZE_INT(T)                                                                           \
    template <typename Stream> inline void Serialize(Stream& s, T a) {                                       \
        serialize_detail::WriteLE(s, a);                                                                     \
    }                                                                                                        \
    template <typename Stream> inline void Unserialize(Stream& s, T& a) {                                    \
        a = serialize_detail::ReadLE<T>(s);                                                                  \
    }
QUORVELLE_SERIALIZE_INT(char)
QUORVELLE_SERIALIZE_INT(signed char)
QUORVELLE_SERIALIZE_INT(unsigned char)
QUORVELLE_SERIALIZE_INT(short)
QUORVELLE_SERIALIZE_INT(unsigned short)
QUORVELLE_SERIALIZE_INT(int)
QUORVELLE_SERIALIZE_INT(unsigned int)
QUORVELLE_SERIALIZE_INT(long)
QUORVELLE_SERIALIZE_INT(unsigned long)
QUORVELLE_SERIALIZE_INT(long long)
QUORVELLE_SERIALIZE_INT(unsigned long long)
#undef QUORVELLE_SERIALIZE_INT

template <typename Stream> inline void Serialize(Stream& s, bool a) {
    serialize_detail::WriteLE(s, static_cast<uint8_t>(a ? 1 : 0));
}
template <typename Stream> inline void Unserialize(Stream& s, bool& a) {
    a = serialize_detail::ReadLE<uint8_t>(s) != 0;
}

template <typename Stream, typename Tr, typename A>
void Serialize(Stream& s, const std::basic_string<char, Tr, A>& str);
template <typename Stream, typename Tr, typename A>
void Unserialize(Stream& s, std::basic_string<char, Tr, A>& str);

template <typename Stream, typename T, typename A> void Serialize(Stream& s, const std::vector<T, A>& v);
template <typename Stream, typename T, typename A> void Unserialize(Stream& s, std::vector<T, A>& v);

template <typename Stream, typename T, size_t N> void Serialize(Stream& s, const T (&a)[N]);
template <typename Stream, typename T, size_t N> void Unserialize(Stream& s, T (&a)[N]);

template <typename Stream, typename T, size_t N> void Serialize(Stream& s, const std::array<T, N>& a);
template <typename Stream, typename T, size_t N> void Unserialize(Stream& s, std::array<T, N>& a);

template <typename Stream, typename K, typename V> void Serialize(Stream& s, const std::pair<K, V>& item);
template <typename Stream, typename K, typename V> void Unserialize(Stream& s, std::pair<K, V>& item);

template <typename Stream, typename K, typename V, typename C, typename A>
void Serialize(Stream& s, const std::map<K, V, C, A>& m);
template <typename Stream, typename K, typename V, typename C, typename A>
void Unserialize(Stream& s, std::map<K, V, C, A>& m);

template <typename Stream, typename K, typename C, typename A>
void Serialize(Stream& s, const std::set<K, C, A>& set);
template <typename Stream, typename K, typename C, typename A>
void Unserialize(Stream& s, std::set<K, C, A>& set);

// Everything else describes its own layout.
template <typename Stream, typename T> inline void Serialize(Stream& s, const T& a) {
    a.Serialize(s);
}
template <typename Stream, typename T> inline void Unserialize(Stream& s, T& a) {
    a.Unserialize(s);
}

//
// Strings
//

template <typename Stream, typename Tr, typename A>
void SerializeString(Stream& s, const std::basic_string<char, Tr, A>& str) {
    WriteCompactSize(s, str.size());
    if (!str.empty()) s.write(str.data(), str.size());
}

namespace serialize_detail {

// Reads a compact-size length and that many bytes into a string or byte
// vector, growing it by at most MAX_VECTOR_BATCH_BYTES a batch, each read
// before the next is allocated, so a forged length fails on the data
// actually present.
template <typename Stream, typename Container> void ReadLengthPrefixedBytes(Stream& s, Container& c) {
    static_assert(sizeof(typename Container::value_type) == 1, "one-byte items");
    c.clear();
    const uint64_t n = ReadCompactSize(s);
    size_t nDone = 0;
    while (nDone < n) {
        const size_t nBatch = std::min<size_t>(static_cast<size_t>(n) - nDone, MAX_VECTOR_BATCH_BYTES);
        c.resize(nDone + nBatch);
        s.read(reinterpret_cast<char*>(&c[nDone]), nBatch);
        nDone += nBatch;
    }
}

} // namespace serialize_detail

template <typename Stream, typename Tr, typename A>
void UnserializeString(Stream& s, std::basic_string<char, Tr, A>& str) {
    serialize_detail::ReadLengthPrefixedBytes(s, str);
}

template <typename Stream, typename Tr, typename A>
void Serialize(Stream& s, const std::basic_string<char, Tr, A>& str) {
    SerializeString(s, str);
}
template <typename Stream, typename Tr, typename A>
void Unserialize(Stream& s, std::basic_string<char, Tr, A>& str) {
    UnserializeString(s, str);
}

//
// Vectors
//

template <typename Stream, typename T, typename A>
void SerializeByteVector(Stream& s, const std::vector<T, A>& v) {
    static_assert(serialize_detail::is_byte_v<T>, "a byte vector holds bytes");
    WriteCompactSize(s, v.size());
    if (!v.empty()) s.write(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

template <typename Stream, typename T, typename A>
void UnserializeByteVector(Stream& s, std::vector<T, A>& v) {
    static_assert(serialize_detail::is_byte_v<T>, "a byte vector holds bytes");
    serialize_detail::ReadLengthPrefixedBytes(s, v);
}

// Records are read with the stream's own type and version, in batches of
// MAX_VECTOR_BATCH_BYTES / sizeof(T) default-constructed elements.
template <typename Stream, typename T, typename A> void UnserializeVector(Stream& s, std::vector<T, A>& v) {
    if constexpr (serialize_detail::is_byte_v<T>) {
        UnserializeByteVector(s, v);
    } else {
        v.clear();
        const uint64_t n = ReadCompactSize(s);
        constexpr size_t nPerBatch =
            sizeof(T) < MAX_VECTOR_BATCH_BYTES ? MAX_VECTOR_BATCH_BYTES / sizeof(T) : 1;
        size_t i = 0;
        while (i < n) {
            const size_t nEnd = std::min<size_t>(static_cast<size_t>(n), i + nPerBatch);
            v.resize(nEnd);
            for (; i < nEnd; i++)
                Unserialize(s, v[i]);
        }
    }
}

template <typename Stream, typename T, typename A> void Serialize(Stream& s, const std::vector<T, A>& v) {
    if constexpr (serialize_detail::is_byte_v<T>) {
        SerializeByteVector(s, v);
    } else {
        WriteCompactSize(s, v.size());
        for (const T& item : v)
            Serialize(s, item);
    }
}
template <typename Stream, typename T, typename A> void Unserialize(Stream& s, std::vector<T, A>& v) {
    UnserializeVector(s, v);
}

//
// Fixed arrays: the items only
//

template <typename Stream, typename T, size_t N> void Serialize(Stream& s, const T (&a)[N]) {
    // A string literal would otherwise go out as raw bytes with its NUL.
    static_assert(!std::is_same_v<T, char>, "write a std::string, or write() the bytes of a char array");
    if constexpr (serialize_detail::is_byte_v<T>) {
        s.write(reinterpret_cast<const char*>(a), N);
    } else {
        for (const T& item : a)
            Serialize(s, item);
    }
}
template <typename Stream, typename T, size_t N> void Unserialize(Stream& s, T (&a)[N]) {
    static_assert(!std::is_same_v<T, char>, "read() the bytes of a char array");
    if constexpr (serialize_detail::is_byte_v<T>) {
        s.read(reinterpret_cast<char*>(a), N);
    } else {
        for (T& item : a)
            Unserialize(s, item);
    }
}

template <typename Stream, typename T, size_t N> void Serialize(Stream& s, const std::array<T, N>& a) {
    if constexpr (serialize_detail::is_byte_v<T>) {
        if (N != 0) s.write(reinterpret_cast<const char*>(a.data()), N);
    } else {
        for (const T& item : a)
            Serialize(s, item);
    }
}
template <typename Stream, typename T, size_t N> void Unserialize(Stream& s, std::array<T, N>& a) {
    if constexpr (serialize_detail::is_byte_v<T>) {
        if (N != 0) s.read(reinterpret_cast<char*>(a.data()), N);
    } else {
        for (T& item : a)
            Unserialize(s, item);
    }
}

//
// Pairs, maps and sets
//

template <typename Stream, typename K, typename V> void Serialize(Stream& s, const std::pair<K, V>& item) {
    Serialize(s, item.first);
    Serialize(s, item.second);
}
template <typename Stream, typename K, typename V> void Unserialize(Stream& s, std::pair<K, V>& item) {
    Unserialize(s, item.first);
    Unserialize(s, item.second);
}

template <typename Stream, typename K, typename V, typename C, typename A>
void Serialize(Stream& s, const std::map<K, V, C, A>& m) {
    WriteCompactSize(s, m.size());
    for (const auto& entry : m) {
        Serialize(s, entry.first);
        Serialize(s, entry.second);
    }
}

// Discards the previous contents; of a repeated key the first entry wins.
template <typename Stream, typename K, typename V, typename C, typename A>
void UnserializeStringMap(Stream& s, std::map<K, V, C, A>& m) {
    m.clear();
    const uint64_t n = ReadCompactSize(s);
    for (uint64_t i = 0; i < n; i++) {
        std::pair<K, V> entry;
        Unserialize(s, entry);
        m.insert(std::move(entry));
    }
}
template <typename Stream, typename K, typename V, typename C, typename A>
void Unserialize(Stream& s, std::map<K, V, C, A>& m) {
    UnserializeStringMap(s, m);
}

template <typename Stream, typename K, typename C, typename A>
void Serialize(Stream& s, const std::set<K, C, A>& set) {
    WriteCompactSize(s, set.size());
    for (const K& item : set)
        Serialize(s, item);
}

// Discards the previous contents; repeated elements are dropped.
template <typename Stream, typename K, typename C, typename A>
void UnserializeStringSet(Stream& s, std::set<K, C, A>& set) {
    set.clear();
    const uint64_t n = ReadCompactSize(s);
    for (uint64_t i = 0; i < n; i++) {
        K item;
        Unserialize(s, item);
        set.insert(std::move(item));
    }
}
template <typename Stream, typename K, typename C, typename A>
void Unserialize(Stream& s, std::set<K, C, A>& set) {
    UnserializeStringSet(s, set);
}

//
// Size without writing
//

// A stream that only counts what would be written.
class CSizeComputer {
public:
    CSizeComputer(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}

    void write(const char*, size_t n) { nSize += n; }
    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }
    size_t size() const { return nSize; }

    template <typename T> CSizeComputer& operator<<(const T& obj) {
        ::Serialize(*this, obj);
        return *this;
    }

private:
    size_t nSize = 0;
    const int nType;
    const int nVersion;
};

// The number of bytes obj occupies in a stream of this type and version.
template <typename T> size_t SerializedSize(const T& obj, int nType, int nVersion) {
    CSizeComputer s(nType, nVersion);
    ::Serialize(s, obj);
    return s.size();
}
