// The wallet model over the fixture's real wallet: loaded, with a small key
// pool, a clock that keeps encryption quick, and a stand-in for the unlock
// dialog that answers requireUnlock as the test says. Notices that the
// wallet raised on the test's thread are delivered by deliverNotices.
#pragma once

#include "guifixture.h"

#include "gui/models/walletmodel.h"

#include "core/key.h"
#include "core/script/script.h"
#include "core/sync.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace walletmodelfixture {

inline SecretString Pass() {
    return SecretString("correct horse");
}

class WalletModelTest : public guifixture::GuiWalletTest {
protected:
    enum class Answer { Cancel, Unlock, UnlockForStakingOnly };

    void SetUp() override {
        GuiWalletTest::SetUp();
        mapOptionValues["-keypool"] = "3";
        fUnlockedForStakingOnly = false;
        bool fFirstRun = false;
        ASSERT_EQ(LOAD_OK, pwallet->LoadWallet(fFirstRun));
        pwallet->fnClockMillis = walletfixture::SteppingClock();
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->TopUpKeyPool());
    }
    void TearDown() override {
        model.reset();
        fUnlockedForStakingOnly = false;
        GuiWalletTest::TearDown();
    }

    // Built on first use, so that a test can fill the wallet first.
    WalletModel& Model() {
        if (!model) {
            model = std::make_unique<WalletModel>(pwallet.get(), nullptr);
            QObject::connect(model.get(), &WalletModel::requireUnlock, [this] { AnswerUnlock(); });
        }
        return *model;
    }

    void Encrypt() {
        ASSERT_TRUE(pwallet->EncryptWallet(Pass()));
        ASSERT_TRUE(pwallet->IsLocked());
    }

    // The queued calls of the wallet's signals raised so far on this thread.
    static void deliverNotices() { QCoreApplication::sendPostedEvents(); }

    // Waits for a condition that a timer or another thread brings about.
    template <typename Pred> static bool WaitFor(Pred pred) { return QTest::qWaitFor(pred, 60000); }

    // A receiving key of the wallet, taken from the pool.
    CKeyID NewKey() {
        CPubKey pubkey;
        EXPECT_TRUE(pwallet->GetKeyFromPool(pubkey, false));
        return pubkey.GetID();
    }

    std::unique_ptr<WalletModel> model;
    Answer answer = Answer::Cancel;
    int nUnlockRequests = 0;

private:
    // What the passphrase dialog does with the user's answer.
    void AnswerUnlock() {
        nUnlockRequests++;
        if (answer == Answer::Cancel) return;
        if (model->setWalletLocked(false, Pass()))
            fUnlockedForStakingOnly = answer == Answer::UnlockForStakingOnly;
    }
};

} // namespace walletmodelfixture
