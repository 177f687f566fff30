// The wallet commands against a real node wallet: pwalletMain on "wallet.dat"
// in a fresh data directory beside a real in-process chain, called through
// the command table as the server and the console call them.
#pragma once

#include "outcome.h"
#include "wallet/walletchain.h"

#include "rpc/wallethelpers.h"
#include "rpc/walletsecurity.h"

#include "core/base58.h"
#include "core/settings.h"
#include "core/util/options.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace walletrpc {

class WalletRPCTest : public walletchain::WalletChainTest {
protected:
    void SetUp() override {
        WalletChainTest::SetUp();
        // Every pool key costs a write.
        mapOptionValues["-keypool"] = "3";
        {
            LOCK(pwallet->cs_wallet);
            ASSERT_TRUE(pwallet->NewKeyPool());
        }
        pwalletMain = pwallet.get();
    }

    void TearDown() override {
        StopWalletUnlockThreads();
        pwalletMain = nullptr;
        fUnlockedForStakingOnly = false;
        {
            LOCK(cs_nWalletRelockTime);
            nWalletRelockTime = 0;
        }
        ClearShutdownRequest();
        WalletChainTest::TearDown();
    }

    // Encrypts the wallet under "pass" through the command, as a user would;
    // it is then locked.
    void Encrypt() {
        ASSERT_EQ(Outcome("encryptwallet", {"pass"}),
                  "\"wallet encrypted; Quorvelle server stopping, restart to run with encrypted wallet. The "
                  "keypool has been flushed, you need to make a new backup.\"");
        ClearShutdownRequest();
        ASSERT_TRUE(pwallet->IsLocked());
    }

    // Every handle on "wallet.dat" shares a read-only database until the
    // file is detached again: each write fails, as on a disk that no longer
    // takes them.
    static void RefuseWrites() {
        walletfixture::Detach("wallet.dat");
        auto pdbReadOnly = std::make_unique<Db>(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
        ASSERT_EQ(0, pdbReadOnly->open(nullptr, "wallet.dat", "main", DB_BTREE, DB_RDONLY | DB_THREAD, 0));
        walletDbEnv.mapOpenDb["wallet.dat"] = std::move(pdbReadOnly);
    }
    static void AcceptWrites() { walletfixture::Detach("wallet.dat"); }

    // A fresh wallet key's address text.
    std::string NewAddress() const { return CDastrelAddress(pwallet->GenerateNewKey().GetID()).ToString(); }
};

// The result of a call as a string value (the empty string when it is not one).
inline std::string CallStr(const std::string& strMethod, const JSONArray& params = {}) {
    const JSONValue value = Call(strMethod, params);
    return value.type() == JSON_STR ? value.GetStr() : std::string();
}

} // namespace walletrpc
