// Test tool: writes a test-network wallet.dat with known keys, the way the
// node's own wallet code writes one, for whole-node tests that need a wallet
// whose keys they know. The keys are made from fixed seeds (the SHA-256 of
// "quorvelle test key <n>"), so they are for tests only; the first is the
// default key, labelled "" in the address book, and a key pool of "-keypool"
// (100) keys follows. With a passphrase the wallet is then encrypted, as the
// "encryptwallet" command does, and left locked.
//
// Usage: quorvelle-make-test-wallet <data directory> <key count> [<passphrase>]
// The file goes to <data directory>/testnet/wallet.dat (folders made as
// needed), which must not exist yet; each known key's address and private key (as text) are printed on a
// line of their own. The wallet's database environment is closed at the end,
// so the directory holds the complete file and nothing else of it.
#include "wallet/dbenv.h"
#include "wallet/wallet.h"

#include "core/base58.h"
#include "core/hash.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/version.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

CKey KnownKey(int n) {
    const std::string strSeed = "quorvelle test key " + std::to_string(n);
    unsigned char vchSecret[CSha256::OUTPUT_SIZE];
    Sha256(strSeed.data(), strSeed.size(), vchSecret);
    CKey key;
    key.SetSecret(vchSecret, vchSecret + sizeof(vchSecret), true);
    return key;
}

int Run(const std::string& strDataDir, int nKeys, const char* pszPassphrase) {
    // The wallet code's log lines go to standard error, not into the node's log.
    logFileAllowed = false;
    fTestNet = true;
    mapOptionValues["-testnet"] = "1";
    boost::filesystem::create_directories(strDataDir);
    mapOptionValues["-datadir"] = strDataDir;
    ClearDataDirectoryCache();
    const boost::filesystem::path pathWallet = GetDataDirectory() / "wallet.dat";
    if (boost::filesystem::exists(pathWallet)) {
        std::fprintf(stderr, "Error: %s exists already\n", pathWallet.string().c_str());
        return 1;
    }

    bool fOk = true;
    {
        CWallet wallet("wallet.dat");
        bool fFirstRun = false;
        fOk = wallet.LoadWallet(fFirstRun) == LOAD_OK;
        LOCK(wallet.cs_wallet);
        // As a new wallet of the node: the latest level, compressed keys.
        wallet.SetMinVersion(FEATURE_LATEST);
        wallet.SetMaxVersion(CLIENT_VERSION);
        std::string strOut;
        for (int n = 0; fOk && n < nKeys; n++) {
            const CKey key = KnownKey(n);
            fOk = key.IsValid() && wallet.AddKey(key);
            strOut += CDastrelAddress(key.GetPubKey().GetID()).ToString() + " " +
                      CDastrelSecret(key).ToString() + "\n";
            if (n == 0 && fOk)
                fOk = wallet.SetDefaultKey(key.GetPubKey()) &&
                      wallet.SetAddressBookName(key.GetPubKey().GetID(), "");
        }
        fOk = fOk && wallet.NewKeyPool();
        if (fOk && pszPassphrase) fOk = wallet.EncryptWallet(SecretString(pszPassphrase));
        if (fOk) std::fputs(strOut.c_str(), stdout);
    }
    walletDbEnv.Flush(true);
    if (!fOk) std::fprintf(stderr, "Error: the wallet could not be written\n");
    return fOk ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "Usage: %s <data directory> <key count> [<passphrase>]\n", argv[0]);
        return 2;
    }
    const int nKeys = std::atoi(argv[2]);
    if (nKeys < 1) {
        std::fprintf(stderr, "Error: the key count must be at least 1\n");
        return 2;
    }
    try {
        return Run(argv[1], nKeys, argc == 4 ? argv[3] : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}
