/*
 * Keeps the GUI's picture of the node current along two paths. A timer on the GUI thread copies
 * the chain state into chainState, and updateTimer announces it when it differs from what was
 * announced last. Peer count and alert changes start in handlers on core threads, which queue a
 * slot call by name and return. The handlers hold the shared guard instead of the model, so the
 * destructor can cut them off before the model's memory goes.
 */
#include "gui/models/clientmodel.h"

#include "chain/base/chainlock.h"
#include "chain/rules/checkpoints.h"
#include "chain/storage/blockindex.h"
#include "chain/syncstate.h"
#include "core/settings.h"
#include "core/sync.h"
#include "core/uint256.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "net/alert.h"
#include "net/peer.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>

const int64_t processStartTime = GetTimeSeconds();

namespace {

constexpr int REFRESH_INTERVAL_MS = 250;
// The last block date shown before any block is known: the genesis times.
constexpr int64_t NO_TIP_DATE_MAIN = 1390280400;
constexpr int64_t NO_TIP_DATE_TEST = 1399544585;

using Guard = std::shared_ptr<HandlerGuard<ClientModel>>;

// The height reaches the model through the poll.
void OnBlocksChanged(const Guard&) {}

void OnNumConnectionsChanged(const Guard& guard, int nNewNumConnections) {
    guard->with([&](ClientModel* model) {
        // The slot is found by its name and argument types at run time, so renaming it or changing
        // its parameter compiles but breaks the call. Queued delivery lets the handler release the
        // guard's mutex at once; waiting for the GUI thread here would deadlock with a destructor
        // waiting in clear().
        QMetaObject::invokeMethod(model, "updateNumConnections", Qt::QueuedConnection,
                                  Q_ARG(int, nNewNumConnections));
    });
}

void OnAlertChanged(const Guard& guard, const uint256& hash, ChangeType status) {
    DebugLogPrintf("NotifyAlertChanged %s status=%i\n", hash.ToHex().c_str(), static_cast<int>(status));
    guard->with([&](ClientModel* model) {
        // The hash travels as hex text because Qt can queue a QString and an int without
        // registering a type; updateAlert turns it back into a uint256.
        QMetaObject::invokeMethod(model, "updateAlert", Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromStdString(hash.ToHex())),
                                  Q_ARG(int, static_cast<int>(status)));
    });
}

} // namespace

ClientModel::ClientModel(OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), optionsModel(optionsModelIn), refreshTimer(new QTimer(this)),
      guard(HandlerGuard<ClientModel>::make(this)) {
    // When cs_main is busy here, the defaults stay (height 0, initial sync true) until a tick gets
    // the lock.
    pollChainState();
    refreshTimer->setInterval(REFRESH_INTERVAL_MS);
    connect(refreshTimer, &QTimer::timeout, this, &ClientModel::updateTimer);
    refreshTimer->start();
    // Handlers may run on core threads as soon as they are connected, so this follows the setup of
    // the guard and the timer.
    subscribeToCoreSignals();
}

ClientModel::~ClientModel() {
    // Disconnecting a Boost signal does not wait for a handler that is already running; clear()
    // does, because both use the guard's mutex.
    guard->clear();
    unsubscribeFromCoreSignals();
}

bool ClientModel::pollChainState() {
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return false;
        chainState.nHeight = nBestHeight;
        if (pindexChainTip)
            chainState.nTipTime = pindexChainTip->GetBlockTime();
        else
            chainState.nTipTime.reset();
        // Stays inside the lock because it is handed the tip pointer, as the tip time above is
        // read through it.
        chainState.dProgress = Checkpoints::EstimateVerificationProgress(pindexChainTip);
        chainState.fInitialSync = IsInitialBlockSync();
        chainState.fReindexing = fReindexing;
        chainState.fImporting = fImporting;
    }
    // Read after cs_main is released, so it can be slightly newer than the height. A busy lock
    // returns earlier and leaves this value old too.
    chainState.nPeerHeight = GetPeerBlockCountMedian();
    return true;
}

void ClientModel::updateTimer() {
    if (!pollChainState()) return;
    const ChainState& state = chainState;
    // Tip time, progress and the initial-sync flag are refreshed without being compared: a new tip
    // at the same height changes getLastBlockDate but emits nothing.
    if (state.nHeight == lastHeight && state.nPeerHeight == lastPeerHeight &&
        state.fReindexing == lastReindexing && state.fImporting == lastImporting)
        return;
    // Stored before the signal, so a slot that runs a nested event loop does not get the same
    // change announced again by the next tick.
    lastHeight = state.nHeight;
    lastPeerHeight = state.nPeerHeight;
    lastReindexing = state.fReindexing;
    lastImporting = state.fImporting;
    // With height 500, a peer median of 480 is sent as (500, 500) and one of 520 as (500, 520).
    Q_EMIT numBlocksChanged(state.nHeight, std::max(state.nPeerHeight, state.nHeight));
}

void ClientModel::updateNumConnections(int numConnections) {
    Q_EMIT numConnectionsChanged(numConnections);
}

void ClientModel::updateAlert(const QString& hash, int status) {
    if (status == CT_NEW) {
        uint256 hashAlert;
        hashAlert.FromHex(hash.toStdString());
        const CAlert alert = CAlert::FindByHash(hashAlert);
        // The alert can disappear between the queueing and this call; an empty one raises no
        // message.
        if (!alert.IsEmpty())
            Q_EMIT message(tr("Network Alert"), QString::fromStdString(alert.strStatusBar), MSG_ICON_ERROR);
    }
    // Sent for every status, since an alert that ends can change the warning text as well.
    Q_EMIT alertsChanged(getStatusBarWarnings());
}

// Counts at the time of the call, so the result can differ from the last numConnectionsChanged.
int ClientModel::getNumConnections() const {
    LOCK(cs_vNodes);
    return static_cast<int>(vNodes.size());
}

int ClientModel::getNumBlocks() const {
    return chainState.nHeight;
}

int ClientModel::getNumBlocksOfPeers() const {
    return chainState.nPeerHeight;
}

QDateTime ClientModel::getLastBlockDate() const {
    if (chainState.nTipTime) return QDateTime::fromSecsSinceEpoch(*chainState.nTipTime);
    return QDateTime::fromSecsSinceEpoch(fTestNet ? NO_TIP_DATE_TEST : NO_TIP_DATE_MAIN);
}

double ClientModel::getVerificationProgress() const {
    return chainState.dProgress;
}

bool ClientModel::isInitialBlockSync() const {
    return chainState.fInitialSync;
}

// The first match wins: with both flags set the answer is SourceReindex. The flags are as old as
// the last poll, while the peer count is current and takes cs_vNodes only when both flags are
// clear.
ClientModel::BlockSource ClientModel::getBlockSource() const {
    if (chainState.fReindexing) return SourceReindex;
    if (chainState.fImporting) return SourceDisk;
    if (getNumConnections() > 0) return SourceNetwork;
    return SourceNone;
}

bool ClientModel::isTestNetwork() const {
    return fTestNet;
}

QString ClientModel::getStatusBarWarnings() const {
    return QString::fromStdString(GetWarnings("statusbar"));
}

QString ClientModel::getFullVersion() const {
    return QString::fromStdString(GetFullVersionString());
}

QString ClientModel::getBuildDate() const {
    return QString::fromStdString(strClientDate);
}

QString ClientModel::getClientName() const {
    return QString::fromStdString(strClientName);
}

QString ClientModel::formatStartupTime() const {
    return QDateTime::fromSecsSinceEpoch(processStartTime).toString();
}

void ClientModel::subscribeToCoreSignals() {
    // Each lambda keeps its own copy of the shared pointer, so the guard outlives the model for as
    // long as a handler may still use it.
    connBlocks = uiSignalHub.BlockCountChanged.connect([g = guard]() { OnBlocksChanged(g); });
    connConnections =
        uiSignalHub.ConnectionCountChanged.connect([g = guard](int n) { OnNumConnectionsChanged(g, n); });
    connAlert = uiSignalHub.NotifyAlertChanged.connect(
        [g = guard](const uint256& hash, ChangeType status) { OnAlertChanged(g, hash, status); });
}

void ClientModel::unsubscribeFromCoreSignals() {
    connBlocks.disconnect();
    connConnections.disconnect();
    connAlert.disconnect();
}
