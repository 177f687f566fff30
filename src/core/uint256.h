// Fixed-width unsigned integers: uint256 (hashes, identifiers, targets, chain
// work) and uint160 (key and script identifiers).
//
// A value is a little-endian number in memory: byte 0 is the least significant
// byte and word 0 the least significant 32-bit word. Those raw bytes are also
// the serialized form (no length) and the order in which digests are stored.
// The hex text shows the bytes from the most significant down, so the text of
// a hash is its digest bytes reversed. Arithmetic wraps modulo 2^BITS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "uint256 keeps its words in host order and needs a little-endian host");

template <unsigned int BITS> class base_uint {
    static_assert(BITS % 32 == 0, "base_uint is a whole number of 32-bit words");

protected:
    static constexpr int WIDTH = BITS / 32;
    uint32_t pn[WIDTH];

public:
    static constexpr size_t BYTES = BITS / 8;

    base_uint() { std::memset(pn, 0, sizeof(pn)); }
    explicit base_uint(uint64_t n) {
        std::memset(pn, 0, sizeof(pn));
        pn[0] = static_cast<uint32_t>(n);
        pn[1] = static_cast<uint32_t>(n >> 32);
    }

    bool IsNull() const {
        for (int i = 0; i < WIDTH; i++)
            if (pn[i] != 0) return false;
        return true;
    }
    void SetNull() { std::memset(pn, 0, sizeof(pn)); }

    uint64_t GetLow64() const { return pn[0] | (static_cast<uint64_t>(pn[1]) << 32); }
    // Word i, 0 the least significant.
    uint32_t GetWord(int i) const { return pn[i]; }

    // Lower-case hex, most significant byte first; always 2 * BYTES digits.
    std::string ToHex() const;
    // Parses hex text (leading white space and "0x" allowed; stops at the first
    // non-digit; excess leading digits are ignored). Never fails.
    void FromHex(const char* psz);
    void FromHex(const std::string& str) { FromHex(str.c_str()); }

    unsigned char* begin() { return reinterpret_cast<unsigned char*>(pn); }
    unsigned char* end() { return begin() + BYTES; }
    const unsigned char* begin() const { return reinterpret_cast<const unsigned char*>(pn); }
    const unsigned char* end() const { return begin() + BYTES; }
    unsigned char* data() { return begin(); }
    const unsigned char* data() const { return begin(); }
    static constexpr size_t size() { return BYTES; }

    template <typename Stream> void Serialize(Stream& s) const {
        s.write(reinterpret_cast<const char*>(pn), BYTES);
    }
    template <typename Stream> void Unserialize(Stream& s) { s.read(reinterpret_cast<char*>(pn), BYTES); }

    // Three-way unsigned comparison, most significant word first.
    int CompareTo(const base_uint& b) const {
        for (int i = WIDTH - 1; i >= 0; i--) {
            if (pn[i] < b.pn[i]) return -1;
            if (pn[i] > b.pn[i]) return 1;
        }
        return 0;
    }
    bool EqualTo(uint64_t n) const {
        for (int i = 2; i < WIDTH; i++)
            if (pn[i] != 0) return false;
        return pn[0] == static_cast<uint32_t>(n) && pn[1] == static_cast<uint32_t>(n >> 32);
    }

    base_uint& operator^=(const base_uint& b) {
        for (int i = 0; i < WIDTH; i++)
            pn[i] ^= b.pn[i];
        return *this;
    }
    base_uint& operator&=(const base_uint& b) {
        for (int i = 0; i < WIDTH; i++)
            pn[i] &= b.pn[i];
        return *this;
    }
    base_uint& operator|=(const base_uint& b) {
        for (int i = 0; i < WIDTH; i++)
            pn[i] |= b.pn[i];
        return *this;
    }
    base_uint& operator+=(const base_uint& b) {
        uint64_t carry = 0;
        for (int i = 0; i < WIDTH; i++) {
            const uint64_t n = carry + pn[i] + b.pn[i];
            pn[i] = static_cast<uint32_t>(n);
            carry = n >> 32;
        }
        return *this;
    }
    base_uint& operator-=(const base_uint& b) {
        // a - b == a + (~b + 1) modulo 2^BITS
        base_uint neg = ~b;
        neg += base_uint(1);
        return *this += neg;
    }
    base_uint& operator>>=(unsigned int shift);
    base_uint& operator<<=(unsigned int shift);

    base_uint operator~() const {
        base_uint r;
        for (int i = 0; i < WIDTH; i++)
            r.pn[i] = ~pn[i];
        return r;
    }
};

// The concrete types derive so that each is its own type (a uint160 never
// compares with or converts to a uint256 by accident).
class uint256 : public base_uint<256> {
public:
    uint256() = default;
    uint256(const base_uint<256>& b) : base_uint<256>(b) {}
    explicit uint256(uint64_t n) : base_uint<256>(n) {}
    // From hex text, as FromHex.
    explicit uint256(const std::string& str) { FromHex(str); }
    explicit uint256(const char* psz) { FromHex(psz); }
};

class uint160 : public base_uint<160> {
public:
    uint160() = default;
    uint160(const base_uint<160>& b) : base_uint<160>(b) {}
    explicit uint160(uint64_t n) : base_uint<160>(n) {}
    explicit uint160(const std::string& str) { FromHex(str); }
    explicit uint160(const char* psz) { FromHex(psz); }
};

// Free operators per concrete type, so that derived identifier types (key
// and script ids) compare through the ordinary derived-to-base conversion.
// clang-format off
#define QUORVELLE_UINT_OPERATORS(T)                                                      \
    inline bool operator==(const T& a, const T& b) { return a.CompareTo(b) == 0; }       \
    inline bool operator!=(const T& a, const T& b) { return a.CompareTo(b) != 0; }       \
    inline bool operator<(const T& a, const T& b) { return a.CompareTo(b) < 0; }         \
    inline bool operator>(const T& a, const T& b) { return a.CompareTo(b) > 0; }         \
    inline bool operator<=(const T& a, const T& b) { return a.CompareTo(b) <= 0; }       \
    inline bool operator>=(const T& a, const T& b) { return a.CompareTo(b) >= 0; }       \
    inline bool operator==(const T& a, uint64_t b) { return a.EqualTo(b); }              \
    inline bool operator!=(const T& a, uint64_t b) { return !a.EqualTo(b); }             \
    inline T operator+(const T& a, const T& b) { return T(a) += b; }                     \
    inline T operator-(const T& a, const T& b) { return T(a) -= b; }                     \
    inline T operator^(const T& a, const T& b) { return T(a) ^= b; }                     \
    inline T operator&(const T& a, const T& b) { return T(a) &= b; }                     \
    inline T operator|(const T& a, const T& b) { return T(a) |= b; }                     \
    inline T operator>>(const T& a, unsigned int n) { return T(a) >>= n; }               \
    inline T operator<<(const T& a, unsigned int n) { return T(a) <<= n; }               \
    inline T operator~(const T& a) { return a.base_uint::operator~(); }
// clang-format on

QUORVELLE_UINT_OPERATORS(uint256)
QUORVELLE_UINT_OPERATORS(uint160)

#undef QUORVELLE_UINT_OPERATORS

extern template class base_uint<160>;
extern template class base_uint<256>;
