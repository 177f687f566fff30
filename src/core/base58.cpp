/*
 * Converts bytes to base 58 text and back, and layers checksummed, versioned strings for addresses
 * and private keys on top. Text is decoded as one big number, its last four bytes are checked
 * against a double SHA-256 of the rest, and what remains is split into a version byte and a
 * payload; ToString goes the other way. Decoding accepts every version byte, so whether a string
 * fits the address or key type and the current network is known only after IsValid. Temporary
 * buffers that may hold a key are wiped.
 */
#include "core/base58.h"

#include "core/bignum.h"
#include "core/hash.h"
#include "core/settings.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const pszBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The value of a character, or -1 when it is not in the alphabet.
int Base58Value(char c) {
    // strchr also finds the terminating zero, which would otherwise pass as a digit of value 58.
    if (c == '\0') return -1;
    const char* p = std::strchr(pszBase58, c);
    return p == nullptr ? -1 : static_cast<int>(p - pszBase58);
}

bool IsSpace(char c) {
    // The cast matters: isspace is undefined for negative values, which a char above 127 may have.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool DecodeBase58(const char* pbegin, const char* pend, std::vector<unsigned char>& vchRet) {
    vchRet.clear();
    while (pbegin != pend && IsSpace(*pbegin))
        pbegin++;

    // The digits end where only trailing white space may follow.
    const char* pdigitsEnd = pbegin;
    while (pdigitsEnd != pend && Base58Value(*pdigitsEnd) >= 0)
        pdigitsEnd++;
    // Checked before the loop, because each digit multiplies an ever longer number and the cost
    // grows with the square of the length.
    if (static_cast<size_t>(pdigitsEnd - pbegin) > MAX_BASE58_DIGITS) return false;
    for (const char* p = pdigitsEnd; p != pend; p++)
        if (!IsSpace(*p)) return false;

    CAutoBN_CTX pctx;
    const CBigNum bn58 = 58;
    CBigNum bn = 0;
    CBigNum bnChar;
    for (const char* p = pbegin; p != pdigitsEnd; p++) {
        const int nValue = Base58Value(*p);
        bnChar.FromUnsignedLong(static_cast<uint32_t>(nValue));
        // Each step makes bn = bn * 58 + digit: "21" gives 1, then 1 * 58 + 0 = 58.
        if (!BN_mul(bn.get(), bn.get(), bn58.get(), pctx)) throw bignum_error("DecodeBase58 : BN_mul failed");
        bn += bnChar;
    }

    // Little-endian magnitude; a sign byte added for a top bit is not data.
    std::vector<unsigned char> vchTmp = bn.ToByteVector();
    // The value 128 comes as 80 00, and the 00 only keeps it positive, so it goes.
    if (vchTmp.size() >= 2 && vchTmp.end()[-1] == 0 && vchTmp.end()[-2] >= 0x80)
        vchTmp.erase(vchTmp.end() - 1);

    // A leading '1' is the digit zero and adds nothing to the number, so each one is restored as a
    // zero byte: "112" becomes 00 00 01.
    size_t nLeadingZeros = 0;
    for (const char* p = pbegin; p != pdigitsEnd && *p == pszBase58[0]; p++)
        nLeadingZeros++;
    vchRet.assign(nLeadingZeros + vchTmp.size(), 0);
    std::reverse_copy(vchTmp.begin(), vchTmp.end(), vchRet.end() - vchTmp.size());
    if (!vchTmp.empty()) OPENSSL_cleanse(vchTmp.data(), vchTmp.size());
    return true;
}

} // namespace

std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend) {
    CAutoBN_CTX pctx;
    const CBigNum bn58 = 58;
    const CBigNum bn0 = 0;

    // Reversed with a 0x00 appended: a non-negative little-endian number.
    std::vector<unsigned char> vchTmp(pend - pbegin + 1, 0);
    std::reverse_copy(pbegin, pend, vchTmp.begin());
    CBigNum bn;
    bn.FromByteVector(vchTmp);
    OPENSSL_cleanse(vchTmp.data(), vchTmp.size());

    std::string str;
    // A byte needs log 256 / log 58, about 1.37, digits, so 138/100 is enough: 25 bytes reserve 35
    // characters.
    str.reserve((pend - pbegin) * 138 / 100 + 1);
    CBigNum dv;
    CBigNum rem;
    // Digits come out lowest first and the zero bytes' '1's are added last, so the final reverse
    // puts both right. Bytes 00 3c (60) give "32", then "321", then "123".
    while (bn > bn0) {
        if (!BN_div(dv.get(), rem.get(), bn.get(), bn58.get(), pctx))
            throw bignum_error("EncodeBase58 : BN_div failed");
        bn = dv;
        str += pszBase58[rem.ToUint64()];
    }
    for (const unsigned char* p = pbegin; p < pend && *p == 0; p++)
        str += pszBase58[0];
    std::reverse(str.begin(), str.end());
    return str;
}

std::string EncodeBase58(const std::vector<unsigned char>& vch) {
    return EncodeBase58(vch.data(), vch.data() + vch.size());
}

bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet) {
    return DecodeBase58(psz, psz + std::strlen(psz), vchRet);
}

bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet) {
    // Takes the full length, so an embedded zero byte makes decoding fail, where the pointer form
    // would stop at it.
    return DecodeBase58(str.data(), str.data() + str.size(), vchRet);
}

void CBase58Payload::SetPayload(unsigned char nVersionIn, const unsigned char* pdata, size_t nSize) {
    nVersion = nVersionIn;
    vchPayload.assign(pdata, pdata + nSize);
}

bool CBase58Payload::SetString(const char* psz) {
    std::vector<unsigned char> vchTemp;
    const bool fDecoded = DecodeBase58(psz, vchTemp);
    return SetDecoded(fDecoded, vchTemp);
}

bool CBase58Payload::SetString(const std::string& str) {
    std::vector<unsigned char> vchTemp;
    const bool fDecoded = DecodeBase58(str, vchTemp);
    return SetDecoded(fDecoded, vchTemp);
}

bool CBase58Payload::SetDecoded(bool fDecoded, std::vector<unsigned char>& vchTemp) {
    // More than four bytes means there is a version byte besides the checksum, and keeps size - 5
    // below from wrapping. Five bytes are accepted with an empty payload.
    bool fOk = fDecoded && vchTemp.size() > 4;
    if (fOk) {
        const uint256 hash = DoubleSha256(vchTemp.data(), vchTemp.size() - 4);
        fOk = std::memcmp(hash.begin(), &vchTemp.end()[-4], 4) == 0;
    }
    // 25 decoded bytes split into 1 version, 20 payload and 4 checksum bytes. This copies out of
    // vchTemp, so it has to precede the wipe.
    if (fOk) SetPayload(vchTemp[0], vchTemp.data() + 1, vchTemp.size() - 5);
    // The decoded bytes may be a private key.
    if (!vchTemp.empty()) OPENSSL_cleanse(vchTemp.data(), vchTemp.size());
    // A failed decode also drops what the object held before.
    if (!fOk) {
        nVersion = 0;
        vchPayload.clear();
    }
    return fOk;
}

std::string CBase58Payload::ToString() const {
    payload_vector vch(1, nVersion);
    vch.insert(vch.end(), vchPayload.begin(), vchPayload.end());
    const uint256 hash = DoubleSha256(vch.data(), vch.size());
    vch.insert(vch.end(), hash.begin(), hash.begin() + 4);
    return EncodeBase58(vch.data(), vch.data() + vch.size());
}

int CBase58Payload::CompareTo(const CBase58Payload& b) const {
    // The version decides first, then the payload bytes; a payload that is a prefix of the other
    // sorts before it.
    if (nVersion != b.nVersion) return nVersion < b.nVersion ? -1 : 1;
    if (std::lexicographical_compare(vchPayload.begin(), vchPayload.end(), b.vchPayload.begin(),
                                     b.vchPayload.end()))
        return -1;
    if (std::lexicographical_compare(b.vchPayload.begin(), b.vchPayload.end(), vchPayload.begin(),
                                     vchPayload.end()))
        return 1;
    return 0;
}

bool CDastrelAddress::Set(const CKeyID& id) {
    SetPayload(fTestNet ? PUBKEY_ADDRESS_TEST : PUBKEY_ADDRESS, id.begin(), id.size());
    return true;
}

bool CDastrelAddress::Set(const CScriptID& id) {
    SetPayload(fTestNet ? SCRIPT_ADDRESS_TEST : SCRIPT_ADDRESS, id.begin(), id.size());
    return true;
}

namespace {

class CAddressSetVisitor : public boost::static_visitor<bool> {
public:
    explicit CAddressSetVisitor(CDastrelAddress& addrIn) : addr(addrIn) {}
    bool operator()(const CKeyID& id) const { return addr.Set(id); }
    bool operator()(const CScriptID& id) const { return addr.Set(id); }
    // No address form exists for this case; addr keeps its earlier contents and Set returns false.
    bool operator()(const CNoDestination&) const { return false; }

private:
    CDastrelAddress& addr;
};

} // namespace

bool CDastrelAddress::Set(const CDestination& dest) {
    return boost::apply_visitor(CAddressSetVisitor(*this), dest);
}

bool CDastrelAddress::IsValid() const {
    // The size alone does not do: an address of the other network decodes correctly but fails on
    // its version here.
    if (vchPayload.size() != uint160::size()) return false;
    if (fTestNet) return nVersion == PUBKEY_ADDRESS_TEST || nVersion == SCRIPT_ADDRESS_TEST;
    return nVersion == PUBKEY_ADDRESS || nVersion == SCRIPT_ADDRESS;
}

CDestination CDastrelAddress::Get() const {
    if (!IsValid()) return CNoDestination();
    uint160 id;
    std::memcpy(id.begin(), vchPayload.data(), uint160::size());
    if (IsScript()) return CScriptID(id);
    // IsValid admits just two versions, so what is not a script is a key hash.
    return CKeyID(id);
}

bool CDastrelAddress::GetKeyID(CKeyID& keyID) const {
    // On false keyID is left untouched.
    if (!IsValid() || IsScript()) return false;
    std::memcpy(keyID.begin(), vchPayload.data(), uint160::size());
    return true;
}

bool CDastrelAddress::IsScript() const {
    return IsValid() && nVersion == (fTestNet ? SCRIPT_ADDRESS_TEST : SCRIPT_ADDRESS);
}

void CDastrelSecret::SetKey(const CKey& key) {
    if (!key.IsValid()) {
        // Callers hand over keys from a key store only; anything else is a bug.
        std::fprintf(stderr, "Internal error: CDastrelSecret::SetKey with a key that is not valid\n");
        std::abort();
    }
    SetPayload(fTestNet ? PRIVKEY_ADDRESS_TEST : PRIVKEY_ADDRESS, key.begin(), key.size());
    // The extra 1 marks a key whose public key is compressed, making the payload one byte longer
    // than the bare secret.
    if (key.IsCompressed()) vchPayload.push_back(1);
}

CKey CDastrelSecret::GetKey() const {
    CKey key;
    // A shorter payload returns the default-constructed key. The version is not looked at, so
    // callers that need the right network ask IsValid first.
    if (vchPayload.size() >= CKey::SECRET_SIZE)
        key.SetSecret(vchPayload.begin(), vchPayload.begin() + CKey::SECRET_SIZE,
                      vchPayload.size() > CKey::SECRET_SIZE && vchPayload[CKey::SECRET_SIZE] == 1);
    return key;
}

bool CDastrelSecret::IsValid() const {
    // Either the bare secret or the secret plus the marker SetKey appends; a different last byte
    // is refused.
    const bool fExpectedFormat = vchPayload.size() == CKey::SECRET_SIZE ||
                                 (vchPayload.size() == CKey::SECRET_SIZE + 1 && vchPayload[32] == 1);
    return fExpectedFormat && nVersion == (fTestNet ? PRIVKEY_ADDRESS_TEST : PRIVKEY_ADDRESS);
}
