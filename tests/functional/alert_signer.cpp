// Test tool: the signing half of network alerts, for whole-node tests that
// put an alert key of their own in force (quorvelled-easywork reads it from
// QUORVELLE_TEST_ALERT_PUBKEY). Python has no ECDSA, so the test builds the
// alert body itself and has this tool sign it.
//
// Usage:
//   quorvelle-alert-signer newkey
//       prints a fresh secret (64 hex digits) and its uncompressed public key
//       (130 hex digits), one per line
//   quorvelle-alert-signer sign <secret hex> <alert body hex>
//       prints the DER signature over the double SHA-256 of the body, in hex
#include "core/hash.h"
#include "core/key.h"
#include "core/util/encoding.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Usage(const char* pszProgram) {
    std::fprintf(stderr, "Usage: %s newkey | sign <secret hex> <alert body hex>\n", pszProgram);
    return 2;
}

int NewKey() {
    CKey key;
    key.GenerateNew(false);
    std::printf("%s\n%s\n", HexEncode(key.begin(), key.end()).c_str(),
                HexEncode(key.GetPubKey().Raw()).c_str());
    return 0;
}

int Sign(const std::string& strSecret, const std::string& strBody) {
    const std::vector<unsigned char> vchSecret = DecodeHex(strSecret);
    CKey key;
    key.SetSecret(vchSecret.begin(), vchSecret.end(), false);
    if (!key.IsValid()) {
        std::fprintf(stderr, "Error: the secret is not 32 bytes of a valid key\n");
        return 1;
    }
    if (!strBody.empty() && !IsHexString(strBody)) {
        std::fprintf(stderr, "Error: the alert body is not hexadecimal\n");
        return 1;
    }
    const std::vector<unsigned char> vchBody = DecodeHex(strBody);
    std::vector<unsigned char> vchSig;
    if (!key.Sign(DoubleSha256(vchBody), vchSig)) {
        std::fprintf(stderr, "Error: signing failed\n");
        return 1;
    }
    std::printf("%s\n", HexEncode(vchSig).c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string strCommand = argc > 1 ? argv[1] : "";
    if (strCommand == "newkey" && argc == 2) return NewKey();
    if (strCommand == "sign" && argc == 4) return Sign(argv[2], argv[3]);
    return Usage(argv[0]);
}
