/*
 * Drives ClientModel through the core's global state and checks what it passes on to the GUI.
 * Tests change the chain, peer heights, vNodes, the disk-work flags or mapAlerts, call updateTimer
 * by hand in place of waiting for a timer, and count the signals with QSignalSpy. Connection and
 * alert changes take another way: uiSignalHub is fired from a plain thread, and the model's signal
 * comes once the GUI thread runs its event loop. Since that state is global, the fixture's
 * TearDown puts it back for the next test.
 */
#include "eventwait.h"
#include "guifixture.h"

#include "chain/chainfixture.h"

#include "gui/models/clientmodel.h"

#include "chain/base/chainlock.h"
#include "chain/syncstate.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/sync.h"
#include "core/uint256.h"
#include "core/uisignals.h"
#include "core/util/time.h"
#include "net/alert.h"
#include "net/peer.h"
#include "platform/socket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using guitest::ProcessEventsUntil;

namespace {

// Every peer height announced as nHeight.
void SetPeerHeights(int nHeight) {
    // The tests count on eight adds outweighing heights left from before: after SetPeerHeights(3),
    // getNumBlocksOfPeers must read 3.
    for (int i = 0; i < 8; i++)
        vPeerBlockCounts.Add(nHeight);
}

class ClientModelTest : public guifixture::GuiTest {
protected:
    void TearDown() override {
        fReindexing = false;
        fImporting = false;
        {
            LOCK(cs_vNodes);
            // vNodes holds bare pointers into vPeers, which is destroyed with the fixture after
            // TearDown; clearing here leaves none of them dangling.
            vNodes.clear();
        }
        {
            LOCK(cs_mapAlerts);
            mapAlerts.clear();
        }
        SetPeerHeights(0);
        guifixture::GuiTest::TearDown();
    }

    // A connected inbound peer without a socket, listed in vNodes.
    void AddPeer() {
        vPeers.push_back(std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE,
                                                     CPeerAddress(CService("10.0.0.9", 7143), 1), "", true));
        LOCK(cs_vNodes);
        // Ownership stays with vPeers; vNodes only borrows the pointer.
        vNodes.push_back(vPeers.back().get());
    }

    // Keeps peers alive until the fixture goes, even when a test has already cleared vNodes.
    std::vector<std::unique_ptr<CPeerNode>> vPeers;
};

} // namespace

TEST_F(ClientModelTest, AnnouncesAHeightChangeWithPeersNeverBelowTheOwnHeight) {
    testchain::CTestChain chain(true);
    // Six blocks on an empty chain have heights 0 to 5, so the own height is 5.
    chain.Extend(6, 60, 0x1e0fffff);
    SetPeerHeights(3);

    ClientModel model(nullptr);
    QSignalSpy spy(&model, &ClientModel::numBlocksChanged);
    EXPECT_EQ(0, spy.count()); // nothing at construction
    EXPECT_EQ(5, model.getNumBlocks());

    // The first poll announces the height even though getNumBlocks already gave 5. The signal's
    // second value is the larger of peer and own height: peers at 3 become 5 there, while
    // getNumBlocksOfPeers still returns the plain 3.
    model.updateTimer();
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ((QList<QVariant>{5, 5}), spy.takeFirst());
    EXPECT_EQ(3, model.getNumBlocksOfPeers());

    model.updateTimer();
    EXPECT_EQ(0, spy.count());

    // A change in the peers' height alone is enough for a signal.
    SetPeerHeights(100);
    model.updateTimer();
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ((QList<QVariant>{5, 100}), spy.takeFirst());

    chain.Extend(1, 60, 0x1e0fffff);
    model.updateTimer();
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ((QList<QVariant>{6, 100}), spy.takeFirst());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(chain.Tip()->GetBlockTime()), model.getLastBlockDate());
}

TEST_F(ClientModelTest, AReindexOrImportFlagChangeAloneIsAnnounced) {
    ClientModel model(nullptr);
    model.updateTimer(); // announces the empty chain's height
    QSignalSpy spy(&model, &ClientModel::numBlocksChanged);
    // Each flag must be announced on both edges and just once: one signal after setting it, still
    // one after a further poll, two after clearing it.
    for (std::atomic<bool>* pflag : {&fReindexing, &fImporting}) {
        *pflag = true;
        model.updateTimer();
        EXPECT_EQ(1, spy.count());
        model.updateTimer();
        EXPECT_EQ(1, spy.count());
        *pflag = false;
        model.updateTimer();
        EXPECT_EQ(2, spy.count());
        for (const QList<QVariant>& args : spy)
            EXPECT_EQ(model.getNumBlocks(), args.at(0).toInt());
        spy.clear();
    }
}

TEST_F(ClientModelTest, ATickThatFindsTheChainLockBusyIsSkipped) {
    testchain::CTestChain chain(true);
    chain.Extend(3, 60, 0x1e0fffff);
    ClientModel model(nullptr);
    model.updateTimer();
    QSignalSpy spy(&model, &ClientModel::numBlocksChanged);

    // held reports that the thread owns cs_main, release lets it go again. Without the first wait,
    // updateTimer could take the lock before the holder does and the test would prove nothing.
    std::promise<void> held, release;
    std::shared_future<void> fRelease = release.get_future().share();
    std::thread holder([&held, fRelease] {
        LOCK(cs_main);
        held.set_value();
        fRelease.wait();
    });
    held.get_future().wait();
    // Moves the tip from height 2 to 4 while the other thread holds cs_main, so neither Extend nor
    // updateTimer may wait for that lock here: the release comes later on this same thread, and
    // waiting would hang the test.
    chain.Extend(2, 60, 0x1e0fffff);
    model.updateTimer();
    EXPECT_EQ(0, spy.count());
    EXPECT_EQ(2, model.getNumBlocks()); // the last poll's height
    release.set_value();
    holder.join();

    // The skipped tick lost nothing: the next one reports height 4 in a single signal.
    model.updateTimer();
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(4, spy.at(0).at(0).toInt());
    EXPECT_EQ(4, model.getNumBlocks());
}

TEST_F(ClientModelTest, TheBlockSourceIsReindexThenImportThenNetwork) {
    const struct {
        bool fReindexing, fImporting, fPeer;
        ClientModel::BlockSource source;
    } vCases[] = {
        {false, false, false, ClientModel::SourceNone},   {false, false, true, ClientModel::SourceNetwork},
        {false, true, true, ClientModel::SourceDisk},     {true, true, true, ClientModel::SourceReindex},
        {true, false, false, ClientModel::SourceReindex}, {false, true, false, ClientModel::SourceDisk},
    };
    ClientModel model(nullptr);
    for (const auto& c : vCases) {
        fReindexing = c.fReindexing;
        fImporting = c.fImporting;
        {
            LOCK(cs_vNodes);
            // Peers of earlier cases stay in vPeers, so without this the count would grow past the
            // expected 0 or 1.
            vNodes.clear();
        }
        if (c.fPeer) AddPeer();
        model.updateTimer();
        EXPECT_EQ(c.source, model.getBlockSource()) << c.fReindexing << c.fImporting << c.fPeer;
        EXPECT_EQ(c.fPeer ? 1 : 0, model.getNumConnections());
    }
}

TEST_F(ClientModelTest, WithoutATipTheLastBlockDateIsTheNetworksFixedDate) {
    for (const bool fTest : {false, true}) {
        fTestNet = fTest;
        // Built after fTestNet is set, so the check holds whether the model reads the flag at
        // construction or later. No chain is made here, which is why progress is 0 and the initial
        // sync counts as running.
        const ClientModel model(nullptr);
        EXPECT_EQ(fTest ? 1399544585 : 1390280400, model.getLastBlockDate().toSecsSinceEpoch());
        EXPECT_EQ(0.0, model.getVerificationProgress());
        EXPECT_TRUE(model.isInitialBlockSync());
        EXPECT_EQ(fTest, model.isTestNetwork());
    }
}

TEST_F(ClientModelTest, OnlyANewAlertStillStoredBecomesAMessage) {
    CAlert alert;
    // An hour ahead, so that the alert cannot expire during the test.
    alert.nExpiration = GetTimeSeconds() + 3600;
    alert.strStatusBar = "Upgrade required";
    const uint256 hashStored("0x1234"), hashUnknown("0x5678");
    {
        LOCK(cs_mapAlerts);
        mapAlerts[hashStored] = alert;
    }
    ClientModel model(nullptr);
    QSignalSpy messages(&model, &ClientModel::message);
    QSignalSpy alerts(&model, &ClientModel::alertsChanged);

    const struct {
        uint256 hash;
        ChangeType status;
        bool fMessage;
    } vCases[] = {
        {hashStored, CT_UPDATED, false},
        {hashStored, CT_DELETED, false},
        {hashUnknown, CT_NEW, false},
        {hashStored, CT_NEW, true},
    };
    for (const auto& c : vCases) {
        // Cleared in each round, so after the loop messages holds only the last case's signal. The
        // case that expects a message must therefore stay last in the table.
        messages.clear();
        alerts.clear();
        model.updateAlert(QString::fromStdString(c.hash.ToHex()), c.status);
        EXPECT_EQ(1, alerts.count()) << c.status;
        // value(0) yields an empty default when no signal came, so a failed count above does not
        // turn into an out-of-range access.
        EXPECT_EQ(model.getStatusBarWarnings(), alerts.value(0).value(0).toString());
        ASSERT_EQ(c.fMessage ? 1 : 0, messages.count()) << c.status;
    }
    EXPECT_EQ("Network Alert", messages.at(0).at(0).toString().toStdString());
    EXPECT_EQ("Upgrade required", messages.at(0).at(1).toString().toStdString());
    EXPECT_EQ(2u, messages.at(0).at(2).toUInt()); // the error icon, not modal
}

TEST_F(ClientModelTest, HubSignalsFromACoreThreadArriveAsQueuedCalls) {
    ClientModel model(nullptr);
    QSignalSpy connections(&model, &ClientModel::numConnectionsChanged);
    QSignalSpy alerts(&model, &ClientModel::alertsChanged);
    QSignalSpy blocks(&model, &ClientModel::numBlocksChanged);

    std::thread core([] {
        uiSignalHub.BlockCountChanged();
        uiSignalHub.ConnectionCountChanged(7);
        uiSignalHub.NotifyAlertChanged(uint256("0x99"), CT_DELETED);
    });
    // Joining first makes sure all three signals were fired; a count of 0 then shows that they
    // were queued and not delivered on the core thread.
    core.join();
    EXPECT_EQ(0, connections.count()); // not before the GUI thread runs them
    ASSERT_TRUE(ProcessEventsUntil([&] { return connections.count() == 1 && alerts.count() == 1; }));
    EXPECT_EQ(7, connections.at(0).at(0).toInt());
    // BlockCountChanged leads to no numBlocksChanged; the tests above get that signal from
    // updateTimer.
    EXPECT_EQ(0, blocks.count());
}

TEST_F(ClientModelTest, HandlersRunningWhileModelsGoAwayNeverReachADeletedModel) {
    std::atomic<bool> fStop{false};
    std::atomic<int> nEmitted{0};
    std::thread core([&] {
        while (!fStop) {
            uiSignalHub.ConnectionCountChanged(1);
            ++nEmitted;
        }
    });
    // A plain int is enough, as the queued calls make the model emit on this thread.
    int nReceived = 0;
    for (int i = 0; i < 200; i++) {
        auto pmodel = std::make_unique<ClientModel>(nullptr);
        QObject::connect(pmodel.get(), &ClientModel::numConnectionsChanged, [&] { ++nReceived; });
        const int nStart = nEmitted;
        // Waits for three more emissions. The first may have begun before the model subscribed,
        // but the next two began after it, so calls for this model are waiting when the events are
        // processed.
        ASSERT_TRUE(ProcessEventsUntil([&] { return nEmitted > nStart + 2; }));
        QCoreApplication::processEvents();
        // The core thread is still emitting, so the model is destroyed with handlers possibly
        // running and calls possibly queued.
        pmodel.reset();
    }
    fStop = true;
    core.join();
    QCoreApplication::processEvents();
    // Guards against a pass in which no signal arrived at all.
    EXPECT_GT(nReceived, 0);
}
