#include "node/shutdown.h"

#include "chain/storage/coinsview.h"
#include "core/primitives/transaction.h"
#include "nodefixture.h"

namespace {

// A base that takes the coin cache's batch or refuses it.
class BatchView : public CCoinsView {
public:
    explicit BatchView(bool fAcceptIn) : fAccept(fAcceptIn) {}
    bool ApplyCoinsBatch(CCoinsMap& mapCoins, CBlockIndexNode*) override {
        nBatches++;
        nRecords += mapCoins.size();
        return fAccept;
    }
    const bool fAccept;
    int nBatches = 0;
    size_t nRecords = 0;
};

} // namespace

// A coin cache that cannot be written fails the shutdown, but only once
// every step ran: the cache and databases are gone and the end is logged.
TEST_F(NodeTest, ACoinCacheThatCannotBeWrittenFailsTheShutdownAfterEveryStep) {
    for (const bool fAccept : {true, false}) {
        SCOPED_TRACE(fAccept ? "written" : "refused");
        BatchView base(fAccept);
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(base);
        CTransaction tx;
        tx.vout.push_back(CTxOut(5, CScript()));
        pcoinsChainTip->SetCoins(tx.GetHash(), CCoins(tx, 1));

        ::testing::internal::CaptureStdout();
        bool fRaised = false;
        try {
            Shutdown();
        } catch (const shutdown_error& e) {
            fRaised = true;
            EXPECT_STREQ(e.what(), "coin cache flush failed");
        }
        const std::string strLog = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fRaised, !fAccept);
        EXPECT_EQ(base.nBatches, 1);
        EXPECT_EQ(base.nRecords, 1u);
        EXPECT_EQ(pcoinsChainTip, nullptr);
        EXPECT_EQ(strLog.find("Shutdown : coin cache flush failed\n") != std::string::npos, !fAccept)
            << strLog;
        EXPECT_NE(strLog.find("Shutdown : done\n"), std::string::npos) << strLog;
    }
}
