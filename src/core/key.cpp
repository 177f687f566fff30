// Curve arithmetic (derivation, signing, verification, recovery) runs on
// libsecp256k1; OpenSSL reads and writes the DER private-key form.
#include "core/key.h"

#include "core/hash.h"
#include "core/random.h"
#include "core/util/logging.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A failure only a broken library or exhausted memory can cause.
[[noreturn]] void InternalKeyError(const char* pszWhat) {
    LogError("key: %s", pszWhat);
    std::fprintf(stderr, "Internal error in key code: %s\n", pszWhat);
    std::abort();
}

// The group order n of secp256k1, big-endian.
const unsigned char ORDER[CKey::SECRET_SIZE] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};

// The library context for operations with secret keys (signing, public-key
// derivation). Built once, blinded with random bytes against side channels,
// and never changed afterwards, so every thread may use it at once.
// Operations without secrets use the library's static context.
class CSigningContext {
public:
    CSigningContext() : ctx(secp256k1_context_create(SECP256K1_CONTEXT_NONE)) {
        if (ctx == nullptr) InternalKeyError("secp256k1_context_create failed");
        unsigned char seed[32];
        GetRandomBytes(seed, sizeof(seed));
        const int ret = secp256k1_context_randomize(ctx, seed);
        OPENSSL_cleanse(seed, sizeof(seed));
        if (!ret) InternalKeyError("secp256k1_context_randomize failed");
    }
    ~CSigningContext() { secp256k1_context_destroy(ctx); }
    CSigningContext(const CSigningContext&) = delete;
    CSigningContext& operator=(const CSigningContext&) = delete;

    const secp256k1_context* get() const { return ctx; }

private:
    secp256k1_context* ctx;
};

const secp256k1_context* SigningContext() {
    static const CSigningContext context;
    return context.get();
}

const secp256k1_context* VerifyContext() {
    return secp256k1_context_static;
}

// Parses the used bytes of a public key. A hybrid key (6 or 7) carries the
// parity of y in its marker: it must match y, and the point is then read as
// the uncompressed form.
bool ParsePoint(const CPubKey& pubkey, secp256k1_pubkey& point) {
    const unsigned int nLen = pubkey.size();
    if (nLen == 0) return false;
    if (pubkey[0] == 6 || pubkey[0] == 7) {
        if ((pubkey[0] & 1) != (pubkey[CPubKey::SIZE - 1] & 1)) return false;
        unsigned char buf[CPubKey::SIZE];
        std::memcpy(buf, pubkey.begin(), CPubKey::SIZE);
        buf[0] = 4;
        return secp256k1_ec_pubkey_parse(VerifyContext(), &point, buf, CPubKey::SIZE) == 1;
    }
    return secp256k1_ec_pubkey_parse(VerifyContext(), &point, pubkey.begin(), nLen) == 1;
}

CPubKey SerializePoint(const secp256k1_pubkey& point, bool fCompressed) {
    unsigned char buf[CPubKey::SIZE];
    size_t nLen = sizeof(buf);
    secp256k1_ec_pubkey_serialize(VerifyContext(), buf, &nLen, &point,
                                  fCompressed ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED);
    if (nLen != (fCompressed ? CPubKey::COMPRESSED_SIZE : CPubKey::SIZE))
        InternalKeyError("point encoding of unexpected length");
    return CPubKey(buf, buf + nLen);
}

// Strict DER signatures, accepted exactly as OpenSSL's ECDSA verification
// accepts them: it decodes SEQUENCE { INTEGER r, INTEGER s } and requires the
// input to equal the DER re-encoding of the decoded values. That leaves the
// shortest length forms (short form below 0x80, then 0x81 xx, then 0x82 xx
// xx), non-empty non-negative integers without a redundant leading zero,
// nothing after either integer and nothing after the sequence.
bool ReadDerLength(const unsigned char*& p, const unsigned char* pend, size_t& nLen) {
    if (p == pend) return false;
    const unsigned char chFirst = *p++;
    if (chFirst < 0x80) {
        nLen = chFirst;
    } else if (chFirst == 0x81) {
        if (pend - p < 1) return false;
        nLen = p[0];
        p += 1;
        if (nLen < 0x80) return false;
    } else if (chFirst == 0x82) {
        if (pend - p < 2) return false;
        nLen = (static_cast<size_t>(p[0]) << 8) | p[1];
        p += 2;
        if (nLen < 0x100) return false;
    } else {
        return false;
    }
    return nLen <= static_cast<size_t>(pend - p);
}

// One INTEGER as 32 big-endian bytes. A value of more than 32 bytes is above
// the group order, which verification refuses anyway.
bool ReadDerInteger(const unsigned char*& p, const unsigned char* pend, unsigned char* out32) {
    if (p == pend || *p++ != 0x02) return false;
    size_t nLen;
    if (!ReadDerLength(p, pend, nLen) || nLen == 0) return false;
    const unsigned char* pInt = p;
    p += nLen;
    if (pInt[0] & 0x80) return false;
    if (pInt[0] == 0 && nLen > 1) {
        if (!(pInt[1] & 0x80)) return false;
        ++pInt;
        --nLen;
    }
    if (nLen > 32) return false;
    std::memset(out32, 0, 32);
    std::memcpy(out32 + 32 - nLen, pInt, nLen);
    return true;
}

// R and S of a strict DER signature as 64 bytes.
bool ParseDerSignature(const unsigned char* pchSig, size_t nSigLen, unsigned char* out64) {
    const unsigned char* p = pchSig;
    const unsigned char* pend = pchSig + nSigLen;
    if (p == pend || *p++ != 0x30) return false;
    size_t nSeqLen;
    if (!ReadDerLength(p, pend, nSeqLen) || nSeqLen != static_cast<size_t>(pend - p)) return false;
    return ReadDerInteger(p, pend, out64) && ReadDerInteger(p, pend, out64 + 32) && p == pend;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct DecoderCtxFree {
    void operator()(OSSL_DECODER_CTX* p) const { OSSL_DECODER_CTX_free(p); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct BnClearFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};

// 32 bytes on the stack that are wiped when they go out of scope.
struct CScratchSecret {
    unsigned char data[CKey::SECRET_SIZE];
    CScratchSecret() = default;
    CScratchSecret(const CScratchSecret&) = delete;
    CScratchSecret& operator=(const CScratchSecret&) = delete;
    ~CScratchSecret() { OPENSSL_cleanse(data, sizeof(data)); }
};

} // namespace

bool CPubKey::IsValidPoint() const {
    secp256k1_pubkey point;
    return ParsePoint(*this, point);
}

CKeyID CPubKey::GetID() const {
    return CKeyID(Sha256Ripemd160(vch, size()));
}

uint256 CPubKey::GetHash() const {
    return DoubleSha256(vch, size());
}

bool CPubKey::Verify(const uint256& hash, const unsigned char* pchSig, size_t nSigLen) const {
    secp256k1_pubkey point;
    if (!ParsePoint(*this, point)) return false;
    unsigned char compact[64];
    if (!ParseDerSignature(pchSig, nSigLen, compact)) return false;
    // Refuses R or S not below the order; zero values fail verification.
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ecdsa_signature_parse_compact(VerifyContext(), &sig, compact)) return false;
    // The library accepts only the lower of the two S values.
    secp256k1_ecdsa_signature_normalize(VerifyContext(), &sig, &sig);
    return secp256k1_ecdsa_verify(VerifyContext(), &sig, hash.begin(), &point) == 1;
}

bool CPubKey::RecoverFromSignature(const uint256& hash, const std::vector<unsigned char>& vchSig) {
    if (vchSig.size() != 65) return false;
    const int nHeader = vchSig[0] - 27;
    if (nHeader < 0 || nHeader > 7) return false;
    const int nRecId = nHeader & 3;
    const bool fComp = (nHeader & 4) != 0;
    secp256k1_ecdsa_recoverable_signature sig;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(VerifyContext(), &sig, &vchSig[1], nRecId))
        return false;
    secp256k1_pubkey point;
    if (!secp256k1_ecdsa_recover(VerifyContext(), &point, &sig, hash.begin())) return false;
    *this = SerializePoint(point, fComp);
    return true;
}

bool CPubKey::Decompress() {
    secp256k1_pubkey point;
    if (!ParsePoint(*this, point)) return false;
    *this = SerializePoint(point, false);
    return true;
}

bool operator==(const CKey& a, const CKey& b) {
    return a.fValid == b.fValid && a.fCompressed == b.fCompressed &&
           CRYPTO_memcmp(a.vch.data(), b.vch.data(), CKey::SECRET_SIZE) == 0;
}

bool CKey::IsValidSecret(const unsigned char* vchSecret) {
    bool fZero = true;
    for (size_t i = 0; i < SECRET_SIZE; i++)
        fZero = fZero && vchSecret[i] == 0;
    return !fZero && std::memcmp(vchSecret, ORDER, SECRET_SIZE) < 0;
}

void CKey::GenerateNew(bool fCompressedIn) {
    do {
        GetRandomBytes(vch.data(), vch.size());
    } while (!IsValidSecret(vch.data()));
    fValid = true;
    fCompressed = fCompressedIn;
}

bool CKey::SetFromPrivKey(const CPrivKey& privkey, bool fCompressedIn) {
    if (privkey.empty()) return false;
    EVP_PKEY* pkeyRaw = nullptr;
    const std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxFree> decoder(OSSL_DECODER_CTX_new_for_pkey(
        &pkeyRaw, "DER", "type-specific", "EC", EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!decoder) InternalKeyError("OSSL_DECODER_CTX_new_for_pkey failed");
    const unsigned char* pData = privkey.data();
    size_t nLeft = privkey.size();
    const int fDecoded = OSSL_DECODER_from_data(decoder.get(), &pData, &nLeft);
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(pkeyRaw);
    bool fOk = fDecoded == 1 && pkey != nullptr;

    // Explicit parameters equal to secp256k1's are recognised as that curve.
    char szGroup[64];
    size_t nGroupLen = 0;
    fOk = fOk &&
          EVP_PKEY_get_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_GROUP_NAME, szGroup, sizeof(szGroup),
                                         &nGroupLen) == 1 &&
          std::strcmp(szGroup, "secp256k1") == 0;

    CScratchSecret secret;
    if (fOk) {
        BIGNUM* bnRaw = nullptr;
        fOk = EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &bnRaw) == 1;
        const std::unique_ptr<BIGNUM, BnClearFree> bnPriv(bnRaw);
        fOk = fOk && BN_num_bytes(bnPriv.get()) <= static_cast<int>(SECRET_SIZE) &&
              BN_bn2binpad(bnPriv.get(), secret.data, SECRET_SIZE) == static_cast<int>(SECRET_SIZE) &&
              IsValidSecret(secret.data);
    }

    // The key-pair check: the public key in the record (OpenSSL derives one
    // when the record has none) must be the secret's.
    if (fOk) {
        unsigned char pubbuf[CPubKey::SIZE];
        size_t nPubLen = 0;
        secp256k1_pubkey pointStored, pointDerived;
        fOk = EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, pubbuf, sizeof(pubbuf),
                                              &nPubLen) == 1 &&
              secp256k1_ec_pubkey_parse(VerifyContext(), &pointStored, pubbuf, nPubLen) == 1 &&
              secp256k1_ec_pubkey_create(SigningContext(), &pointDerived, secret.data) == 1 &&
              secp256k1_ec_pubkey_cmp(VerifyContext(), &pointStored, &pointDerived) == 0;
    }
    // A refused record leaves nothing in OpenSSL's error queue for later callers.
    ERR_clear_error();
    if (!fOk) return false;

    std::memcpy(vch.data(), secret.data, vch.size());
    fValid = true;
    fCompressed = fCompressedIn;
    return true;
}

CPubKey CKey::GetPubKey() const {
    if (!fValid) return CPubKey();
    secp256k1_pubkey point;
    if (!secp256k1_ec_pubkey_create(SigningContext(), &point, vch.data()))
        InternalKeyError("secp256k1_ec_pubkey_create failed");
    return SerializePoint(point, fCompressed);
}

CPrivKey CKey::ExportPrivKey() const {
    if (!fValid) return CPrivKey();
    const CPubKey pubkey = GetPubKey();

    const std::unique_ptr<BIGNUM, BnClearFree> bnPriv(BN_secure_new());
    const std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bnPriv || !bld || BN_bin2bn(vch.data(), static_cast<int>(vch.size()), bnPriv.get()) == nullptr ||
        !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0) ||
        !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_EC_ENCODING, "explicit", 0) ||
        !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                         fCompressed ? "compressed" : "uncompressed", 0) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, bnPriv.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pubkey.begin(), pubkey.size()))
        InternalKeyError("building the private-key parameters failed");
    const std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* pkeyRaw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pkeyRaw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        InternalKeyError("EVP_PKEY_fromdata failed");
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(pkeyRaw);

    // The type-specific DER form of an EC key is SEC 1's ECPrivateKey.
    unsigned char* pDer = nullptr;
    const int nDerLen = i2d_PrivateKey(pkey.get(), &pDer);
    if (nDerLen <= 0 || pDer == nullptr) InternalKeyError("i2d_PrivateKey failed");
    CPrivKey privkey(pDer, pDer + nDerLen);
    OPENSSL_clear_free(pDer, nDerLen);
    return privkey;
}

bool CKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig) const {
    if (!fValid) return false;
    // Fresh random bytes as extra nonce data: two signatures of one hash differ.
    unsigned char extra[32];
    GetRandomBytes(extra, sizeof(extra));
    secp256k1_ecdsa_signature sig;
    const int ret = secp256k1_ecdsa_sign(SigningContext(), &sig, hash.begin(), vch.data(),
                                         secp256k1_nonce_function_rfc6979, extra);
    OPENSSL_cleanse(extra, sizeof(extra));
    if (!ret) InternalKeyError("secp256k1_ecdsa_sign failed");
    unsigned char der[72];
    size_t nDerLen = sizeof(der);
    if (!secp256k1_ecdsa_signature_serialize_der(VerifyContext(), der, &nDerLen, &sig))
        InternalKeyError("secp256k1_ecdsa_signature_serialize_der failed");
    vchSig.assign(der, der + nDerLen);
    return true;
}

bool CKey::SignRecoverable(const uint256& hash, std::vector<unsigned char>& vchSig) const {
    if (!fValid) return false;
    unsigned char extra[32];
    GetRandomBytes(extra, sizeof(extra));
    secp256k1_ecdsa_recoverable_signature sig;
    const int ret = secp256k1_ecdsa_sign_recoverable(SigningContext(), &sig, hash.begin(), vch.data(),
                                                     secp256k1_nonce_function_rfc6979, extra);
    OPENSSL_cleanse(extra, sizeof(extra));
    if (!ret) InternalKeyError("secp256k1_ecdsa_sign_recoverable failed");
    int nRecId = 0;
    vchSig.assign(65, 0);
    secp256k1_ecdsa_recoverable_signature_serialize_compact(VerifyContext(), &vchSig[1], &nRecId, &sig);
    if (nRecId < 0 || nRecId > 3) InternalKeyError("recovery id out of range");
    vchSig[0] = static_cast<unsigned char>(27 + nRecId + (fCompressed ? 4 : 0));
    return true;
}
