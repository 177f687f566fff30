// A wallet with a history for the scenes that show one: in memory, over a
// registered chain of 120 block-index entries, with what a new user might
// have after a few weeks (payments in and out, labels, a mined coin, a payment to self and
// three lines not yet confirmed), and the options and wallet models over it.
#pragma once

#include "screenshot/scene.h"

#include "chain/chainfixture.h"
#include "historymaker.h"

#include "gui/coincontroldialog.h"
#include "gui/models/optionsmodel.h"
#include "gui/models/walletmodel.h"

#include "core/script/standard.h"
#include "core/sync.h"
#include "core/util/money.h"
#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"

#include <QMap>
#include <QString>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace historyscene {

constexpr int64_t CENT = COIN / 100;

class CSceneHistory {
public:
    CSceneHistory() {
        // One block every ten minutes up to the first of June 2025, 10:00 UTC.
        chain.Extend(120, 600, 0x1e0fffff, FIRST_BLOCK_TIME);
        history = std::make_unique<history::CHistoryMaker>(wallet);
        const CScript scriptRent = history::CHistoryMaker::ForeignScript("landlord");
        Label(history->OwnScript(0), "Salary");
        Label(history->OwnScript(1), "Savings");
        Label(scriptRent, "Rent");

        const CWalletTx& salary = Add({history->ForeignOutPoint()},
                                      {CTxOut(250 * COIN, history->OwnScript(0))}, 100, Day(2, 9, 15));
        Add({history->ForeignOutPoint()}, {CTxOut(12 * COIN, history->OwnScript(5))}, 90, Day(5, 18, 2));
        const CWalletTx& rent =
            Add({COutPoint(salary.GetHash(), 0)},
                {CTxOut(40 * COIN, scriptRent), CTxOut(209 * COIN + 99 * CENT, history->OwnScript(2))}, 80,
                Day(8, 11, 40));
        CTransaction mined = history->NewTx({COutPoint()}, {CTxOut(15 * COIN, history->OwnScript(3))});
        mined.vin[0].scriptSig = CScript() << 42;
        history->Add(mined, 60, Day(12, 7, 5));
        const CWalletTx& savings = Add(
            {COutPoint(rent.GetHash(), 1)},
            {CTxOut(30 * COIN, history->OwnScript(1)), CTxOut(179 * COIN + 98 * CENT, history->OwnScript(4))},
            30, Day(20, 16, 30));
        Add({history->ForeignOutPoint()}, {CTxOut(5 * COIN, history->OwnScript(6))}, 3, Day(31, 8, 12));
        Add({COutPoint(savings.GetHash(), 1)},
            {CTxOut(COIN + 50 * CENT, history::CHistoryMaker::ForeignScript("cafe")),
             CTxOut(178 * COIN + 47 * CENT, history->OwnScript(7))},
            0, Day(31, 9, 20));
        Add({history->ForeignOutPoint()}, {CTxOut(2 * COIN, history->OwnScript(0))}, 0, Day(31, 9, 48));

        // The maker adds without the wallet's bookkeeping: mark what the
        // payments spent, so the balances add up.
        {
            LOCK(wallet.cs_wallet);
            for (const auto& entry : wallet.mapWallet)
                wallet.WalletUpdateSpent(entry.second);
        }

        options = std::make_unique<OptionsModel>();
        model = std::make_unique<WalletModel>(&wallet, options.get());
    }
    ~CSceneHistory() {
        model.reset();
        history.reset();
    }

    WalletModel* Model() { return model.get(); }

    // Chooses in the coin control the wallet's outputs of these values,
    // and no other.
    void SelectCoins(const std::vector<int64_t>& vValues) {
        CoinControlDialog::coinControl->SetNull();
        QMap<QString, std::vector<CWalletOutput>> coins;
        model->listCoinsByAddress(coins);
        for (const std::vector<CWalletOutput>& group : coins)
            for (const CWalletOutput& out : group)
                if (std::count(vValues.begin(), vValues.end(), out.tx->vout[out.i].nValue))
                    CoinControlDialog::coinControl->Select(
                        COutPoint(HashSerializedTransaction(*out.tx), out.i));
    }

    // One more confirmed payment to one of the wallet's own keys, for the
    // scenes that want more coins than the history has.
    void Receive(int64_t nValue, size_t nOwnKey, int nDepth, int nDay) {
        Add({history->ForeignOutPoint()}, {CTxOut(nValue, history->OwnScript(nOwnKey))}, nDepth,
            Day(nDay, 12, 0));
    }

    static constexpr uint32_t FIRST_BLOCK_TIME = 1748772000 - 119 * 600;

private:
    // Seconds since 1970 of a day of May 2025 (31 is the last) at h:m UTC.
    static unsigned int Day(int nDay, int nHour, int nMinute) {
        return static_cast<unsigned int>(1746057600 + (nDay - 1) * 86400 + nHour * 3600 + nMinute * 60);
    }
    void Label(const CScript& script, const std::string& strLabel) {
        CDestination dest;
        if (!DestinationFromScript(script, dest)) return;
        LOCK(wallet.cs_wallet);
        wallet.SetAddressBookName(dest, strLabel);
    }
    const CWalletTx& Add(const std::vector<COutPoint>& vPrevouts, const std::vector<CTxOut>& vout, int nDepth,
                         unsigned int nTime) {
        CTransaction tx = history->NewTx(vPrevouts, vout);
        tx.nTime = nTime;
        return history->Add(tx, nDepth, nTime);
    }

    testchain::CTestChain chain{true};
    CWallet wallet;
    std::unique_ptr<history::CHistoryMaker> history;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
};

} // namespace historyscene
