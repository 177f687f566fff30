// A wallet on a real chain that pays: a small key pool, topped up, and a fee
// question the test answers (fAcceptFee; the fees asked are kept) without
// taking a lock, since the asking send holds cs_main and cs_wallet.
#pragma once

#include "guifixture.h"

#include "core/sync.h"
#include "core/uisignals.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <gtest/gtest.h>

#include <vector>

class PayingWalletTest : public guifixture::GuiChainWalletTest {
protected:
    void SetUp() override {
        GuiChainWalletTest::SetUp();
        mapOptionValues["-keypool"] = "3";
        {
            LOCK(pwallet->cs_wallet);
            ASSERT_TRUE(pwallet->TopUpKeyPool());
        }
        fUnlockedForStakingOnly = false;
        uiSignalHub.ConfirmFee.disconnect_all_slots();
        uiSignalHub.ConfirmFee.connect([this](int64_t nFee) {
            vFeesAsked.push_back(nFee);
            return fAcceptFee;
        });
    }
    void TearDown() override {
        uiSignalHub.ConfirmFee.disconnect_all_slots();
        fUnlockedForStakingOnly = false;
        GuiChainWalletTest::TearDown();
    }

    bool fAcceptFee = true;
    std::vector<int64_t> vFeesAsked;
};
