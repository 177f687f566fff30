// A wallet for chain tests: every call of the wallet interface does nothing
// and finds nothing, so a test overrides only the calls it watches.
#pragma once

#include "chain/pool/walletiface.h"
#include "core/key.h"

class CTestWallet : public CWalletInterface {
public:
    bool AddToWalletIfInvolvingMe(const uint256&, const CTransaction&, const CBlock*, bool, bool) override {
        return false;
    }
    void UpdatedTransaction(const uint256&, bool) override {}
    bool EraseFromWallet(const uint256&) override { return true; }
    void MarkCoinStakeInputsUnspent(const CTransaction&) override {}
    int64_t GetDebit(const CTransaction&) const override { return 0; }
    void WriteBestBlockLocator(const CChainLocator&) override {}
    void LogBlockRewards(const CBlock&) override {}
    void ResendWalletTransactions() override {}
    bool FindWalletTx(const uint256&, bool&) const override { return false; }
    bool CreateCoinStake(const CKeyStore&, uint32_t, int64_t, int64_t, CTransaction&, CKey&) override {
        return false;
    }
    bool ReserveKeyFromKeyPool(int64_t&, CPubKey&) override { return false; }
    void KeepKey(int64_t) override {}
    void ReturnKey(int64_t) override {}
};
