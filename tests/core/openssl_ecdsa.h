// Reference ECDSA verification on secp256k1 through OpenSSL's own EC code
// (EC_KEY, o2i_ECPublicKey, ECDSA_verify): what CPubKey::Verify must agree
// with. Test and benchmark code only; include it before any other OpenSSL
// header so that the deprecated EC_KEY interface is declared.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstddef>
#include <vector>

// A public key parsed by OpenSSL.
class COpenSslPubKey {
public:
    COpenSslPubKey(const unsigned char* pch, size_t nLen) : pkey(EC_KEY_new_by_curve_name(NID_secp256k1)) {
        const unsigned char* p = pch;
        if (pkey != nullptr && o2i_ECPublicKey(&pkey, &p, static_cast<long>(nLen)) == nullptr) {
            EC_KEY_free(pkey);
            pkey = nullptr;
        }
        ERR_clear_error();
    }
    explicit COpenSslPubKey(const std::vector<unsigned char>& vch) : COpenSslPubKey(vch.data(), vch.size()) {}
    ~COpenSslPubKey() { EC_KEY_free(pkey); }
    COpenSslPubKey(const COpenSslPubKey&) = delete;
    COpenSslPubKey& operator=(const COpenSslPubKey&) = delete;

    bool IsValid() const { return pkey != nullptr; }

    // ECDSA_verify's verdict over the 32 hash bytes: only 1 counts as verified.
    bool Verify(const unsigned char* hash32, const unsigned char* pchSig, size_t nSigLen) const {
        if (pkey == nullptr) return false;
        const int ret = ECDSA_verify(0, hash32, 32, pchSig, static_cast<int>(nSigLen), pkey);
        ERR_clear_error();
        return ret == 1;
    }
    bool Verify(const unsigned char* hash32, const std::vector<unsigned char>& vchSig) const {
        return Verify(hash32, vchSig.data(), vchSig.size());
    }

private:
    EC_KEY* pkey;
};
