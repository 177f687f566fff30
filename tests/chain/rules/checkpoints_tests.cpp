#include "chain/params/genesis.h"
#include "chain/rules/checkpoints.h"
#include "chain/storage/blockindex.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class CheckpointsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        fTestNetSaved = fTestNet;
        fTestNet = GetParam();
    }
    void TearDown() override { fTestNet = fTestNetSaved; }

    const uint256& GenesisHash() const {
        return GetParam() ? hashGenesisBlockTestNet : hashGenesisBlockMainNet;
    }

    bool fTestNetSaved = false;
};

uint256 OtherHash(const uint256& hash) {
    uint256 hashOther = hash;
    hashOther.begin()[0] ^= 1;
    return hashOther;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Networks, CheckpointsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Test" : "Main";
                         });

TEST_P(CheckpointsTest, OnlyTheGenesisHeightIsChecked) {
    EXPECT_TRUE(Checkpoints::CheckHardCheckpoint(0, GenesisHash()));
    EXPECT_FALSE(Checkpoints::CheckHardCheckpoint(0, OtherHash(GenesisHash())));
    // Heights of the other chain's checkpoints are free on ours.
    for (int32_t nHeight : {1, 10000, 10001, 80000})
        EXPECT_TRUE(Checkpoints::CheckHardCheckpoint(nHeight, OtherHash(GenesisHash()))) << nHeight;
    EXPECT_EQ(0, Checkpoints::GetCheckpointHeightEstimate());
}

TEST_P(CheckpointsTest, TableRecordDescribesTheGenesisBlock) {
    const Checkpoints::CCheckpointTable& data = Checkpoints::GetNetworkCheckpointData();
    EXPECT_EQ(&data, &Checkpoints::GetCheckpointData(GetParam()));
    ASSERT_NE(nullptr, data.mapHardCheckpoints);
    ASSERT_EQ(1u, data.mapHardCheckpoints->size());
    EXPECT_EQ(GenesisHash(), data.mapHardCheckpoints->at(0));
    EXPECT_EQ(static_cast<int64_t>(CreateGenesisBlock(GetParam()).nTime), data.nLastCheckpointTime);
    EXPECT_EQ(GetParam() ? 1416351712 : 1382342087, data.nLastCheckpointTime);
    EXPECT_EQ(1, data.nLastCheckpointTxCount);
    EXPECT_EQ(GetParam() ? 2000.0 : 576.0, data.dTxPerDay);
}

TEST_P(CheckpointsTest, LastKnownCheckpointIsFoundInTheGivenIndex) {
    BlockIndexMap mapIndex;
    EXPECT_EQ(nullptr, Checkpoints::FindLastKnownCheckpoint(mapIndex));

    CBlockIndexNode other, genesis;
    mapIndex[OtherHash(GenesisHash())] = &other;
    EXPECT_EQ(nullptr, Checkpoints::FindLastKnownCheckpoint(mapIndex));
    mapIndex[GenesisHash()] = &genesis;
    EXPECT_EQ(&genesis, Checkpoints::FindLastKnownCheckpoint(mapIndex));
}

TEST_P(CheckpointsTest, VerificationProgress) {
    const Checkpoints::CCheckpointTable& data = Checkpoints::GetNetworkCheckpointData();
    const int64_t nNow = data.nLastCheckpointTime + 400 * 86400;
    EXPECT_EQ(0.0, Checkpoints::EstimateVerificationProgress(nullptr, nNow));

    // The genesis entry: c = L = 1, so before = 1 and after = days x rate x 5.
    CBlockIndexNode genesis;
    genesis.nChainTx = 1;
    genesis.nTime = static_cast<uint32_t>(data.nLastCheckpointTime);
    const double dProgress = Checkpoints::EstimateVerificationProgress(&genesis, nNow);
    EXPECT_DOUBLE_EQ(1.0 / (1.0 + 400.0 * data.dTxPerDay * 5.0), dProgress);
    EXPECT_GT(dProgress, 0.0);
    EXPECT_LT(Checkpoints::EstimateVerificationProgress(&genesis, nNow + 86400), dProgress);

    // Past the checkpoint: done when the tip is as new as the clock.
    CBlockIndexNode tip;
    tip.nChainTx = 5000;
    tip.nTime = static_cast<uint32_t>(nNow);
    EXPECT_EQ(1.0, Checkpoints::EstimateVerificationProgress(&tip, nNow));
    // A day behind: before = 1 + 4999 x 5, after = rate x 5.
    const double dBefore = 1.0 + 4999.0 * 5.0;
    EXPECT_DOUBLE_EQ(dBefore / (dBefore + data.dTxPerDay * 5.0),
                     Checkpoints::EstimateVerificationProgress(&tip, nNow + 86400));
    // A tip from the future of a slow clock still reads as done, not above.
    EXPECT_EQ(1.0, Checkpoints::EstimateVerificationProgress(&tip, nNow - 3600));

    // The current-time form agrees with the wall clock: an old genesis is
    // far from done.
    EXPECT_LT(Checkpoints::EstimateVerificationProgress(&genesis), 0.01);
}
