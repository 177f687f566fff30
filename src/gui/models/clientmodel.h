// The GUI's model of the node itself: chain height and sync progress, the
// peer count, network alerts, the version texts and the process start time.
//
// The chain state is polled every 250 ms under a try-lock of cs_main: a tick
// that finds the lock busy (a core thread may hold it while it waits for the
// GUI) is skipped, and the getters answer from the last poll. A change of the
// height, the peers' height or the reindex and import flags is announced by
// numBlocksChanged. The peer count and alerts come from the UI signal hub,
// whose handlers run on core threads and only queue calls into the model.
//
// Lives on the GUI thread; the entry point deletes it before the node stops.
#pragma once

#include "gui/models/handlerguard.h"

#include <boost/signals2/connection.hpp>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class OptionsModel;
class QTimer;

// The time the program started, in seconds since 1970, taken while its static
// data is initialised.
extern const int64_t processStartTime;

class ClientModel : public QObject {
    Q_OBJECT

public:
    // The options model is borrowed. Starts the poll and connects to the hub;
    // the chain state is read once at once, without announcing it.
    explicit ClientModel(OptionsModel* optionsModel, QObject* parent = nullptr);
    ~ClientModel() override;

    enum BlockSource {
        SourceNone = 0,
        SourceReindex = 1,
        SourceDisk = 2,
        SourceNetwork = 3,
    };

    OptionsModel* getOptionsModel() const { return optionsModel; }

    // The connected peers, counted under cs_vNodes.
    int getNumConnections() const;
    // From the last poll.
    int getNumBlocks() const;
    int getNumBlocksOfPeers() const;
    // The tip's block time; without a tip a fixed date of the network.
    QDateTime getLastBlockDate() const;
    // 0 to 1; 0 without a tip.
    double getVerificationProgress() const;
    bool isInitialBlockSync() const;
    // Reindexing, importing (from the last poll), then connected peers.
    BlockSource getBlockSource() const;

    bool isTestNetwork() const;
    QString getStatusBarWarnings() const;
    QString getFullVersion() const;
    QString getBuildDate() const;
    QString getClientName() const;
    // processStartTime in local time, Qt's default text format.
    QString formatStartupTime() const;

Q_SIGNALS:
    void numConnectionsChanged(int count);
    // countOfPeers is never below count.
    void numBlocksChanged(int count, int countOfPeers);
    void alertsChanged(const QString& warnings);
    void message(const QString& title, const QString& message, unsigned int style);

public Q_SLOTS:
    // The 250 ms poll.
    void updateTimer();
    void updateNumConnections(int numConnections);
    // status is a ChangeType; a new alert still stored is shown as a message.
    void updateAlert(const QString& hash, int status);

private:
    // What the poll read.
    struct ChainState {
        int nHeight = 0;
        int nPeerHeight = 0;
        bool fReindexing = false;
        bool fImporting = false;
        std::optional<int64_t> nTipTime; // none without a tip
        double dProgress = 0;
        bool fInitialSync = true;
    };
    // Reads the chain state into chainState; false, keeping the old one, when
    // cs_main is busy.
    bool pollChainState();

    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    OptionsModel* optionsModel;
    int lastHeight = 0;
    int lastPeerHeight = 0;
    bool lastReindexing = false;
    bool lastImporting = false;
    QTimer* refreshTimer;

    ChainState chainState;
    std::shared_ptr<HandlerGuard<ClientModel>> guard;
    boost::signals2::connection connBlocks, connConnections, connAlert;
};
