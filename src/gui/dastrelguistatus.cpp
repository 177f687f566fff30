// The main window's status bar (sync progress, peers, staking, encryption),
// the core's messages and fee questions, transaction notifications and the
// shutdown poll.
#include "gui/dastrelgui.h"

#include "gui/models/clientmodel.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/notificator.h"
#include "gui/models/walletmodel.h"
#include "gui/statustexts.h"
#include "gui/walletframe.h"

#include "chain/base/chainlock.h"
#include "chain/stake/blocksig.h"
#include "chain/syncstate.h"
#include "core/settings.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "core/util/options.h"
#include "net/peer.h"
#include "rpc/blockchain.h"
#include "wallet/wallet.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QMovie>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace {

// Side length in pixels requested for the status bar's pixmaps.
constexpr int STATUS_ICON_SIZE = 16;

// QIcon::pixmap may return something smaller than the requested size but never larger, so the row
// of icons keeps its height whatever the resource holds.
QPixmap StatusPixmap(const QString& path) {
    return QIcon(path).pixmap(STATUS_ICON_SIZE, STATUS_ICON_SIZE);
}

} // namespace

// Builds the labels and the progress bar that the status slots below write to without a null
// check, so it has to run before setNumConnections, setNumBlocks, setEncryptionStatus or
// updateStakingIcon is called. The widgets are created without a parent and get one when they are
// added to the layout or the status bar.
void DastrelGUI::createStatusArea() {
    auto* frameBlocks = new QFrame();
    frameBlocks->setContentsMargins(0, 0, 0, 0);
    frameBlocks->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(frameBlocks);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->setSpacing(3);
    encryptionIcon = new QLabel();
    stakingIcon = new QLabel();
    connectionsIcon = new QLabel();
    blocksIcon = new QLabel();
    encryptionIcon->setObjectName(QStringLiteral("encryptionIcon"));
    stakingIcon->setObjectName(QStringLiteral("stakingIcon"));
    connectionsIcon->setObjectName(QStringLiteral("connectionsIcon"));
    blocksIcon->setObjectName(QStringLiteral("blocksIcon"));
    // A stretch before each icon and one more after the loop spreads the four evenly. Hiding one,
    // as setEncryptionStatus does for an unencrypted wallet, leaves the others in order.
    for (QLabel* icon : {encryptionIcon, stakingIcon, connectionsIcon, blocksIcon}) {
        layout->addStretch();
        layout->addWidget(icon);
    }
    layout->addStretch();

    // With staking switched off no timer is made here and the label stays empty. The timer is a
    // child of stakingIcon, so it stops when the label is destroyed.
    if (GetBoolOption("-staking", true)) {
        auto* timerStakingIcon = new QTimer(stakingIcon);
        connect(timerStakingIcon, &QTimer::timeout, this, &DastrelGUI::updateStakingIcon);
        timerStakingIcon->start(60 * 1000);
        // The timer first fires after a full minute; this call fills the icon and its tip at once.
        updateStakingIcon();
    }

    progressLabel = new QLabel();
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->setVisible(false);
    progressBar = new QProgressBar();
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setVisible(false);
    // The style is recognised by its class name at run time. Only the two named Windows styles get
    // the custom sheet; the others keep their native progress bar.
    const QString strStyle = QString::fromLatin1(QApplication::style()->metaObject()->className());
    if (strStyle == QLatin1String("QWindowsStyle") || strStyle == QLatin1String("QWindowsXPStyle"))
        progressBar->setStyleSheet(
            QStringLiteral("QProgressBar { background-color: #e8e8e8; border: 1px solid grey; border-radius: "
                           "7px; padding: 1px; "
                           "text-align: center; } QProgressBar::chunk { background: QLinearGradient(x1: 0, "
                           "y1: 0, x2: 1, y2: 0, "
                           "stop: 0 #FF8000, stop: 1 orange); border-radius: 7px; margin: 0px; }"));

    // Widgets added with addWidget are covered while a temporary status message shows; the
    // permanent frame with the icons stays visible.
    statusBar()->addWidget(progressLabel);
    statusBar()->addWidget(progressBar);
    statusBar()->addPermanentWidget(frameBlocks);
}

// The count is passed to tr as its number argument, which replaces %n and lets a translation pick
// the right plural form.
void DastrelGUI::setNumConnections(int count) {
    connectionsIcon->setPixmap(StatusPixmap(statustexts::ConnectionIconPath(count)));
    connectionsIcon->setToolTip(tr("%n active connection(s) to Quorvelle network", "", count));
}

// Redraws the whole sync display from the two heights, the age of the last block and the client
// model. Without a client model the source counts as none and the progress as 0. It uses
// walletFrame and syncSpinner directly, so both must exist before the first call.
void DastrelGUI::setNumBlocks(int count, int nTotalBlocks) {
    // A temporary message, such as a status tip, would hide the progress label and bar.
    statusBar()->clearMessage();
    switch (clientModel ? clientModel->getBlockSource() : ClientModel::SourceNone) {
    case ClientModel::SourceNetwork:
        progressLabel->setText(tr("Synchronizing with network..."));
        break;
    case ClientModel::SourceDisk:
        progressLabel->setText(tr("Importing blocks from disk..."));
        break;
    case ClientModel::SourceReindex:
        progressLabel->setText(tr("Reindexing blocks on disk..."));
        break;
    case ClientModel::SourceNone:
        progressLabel->setText(tr("No block source available..."));
        break;
    }

    const QDateTime lastBlockDate = clientModel ? clientModel->getLastBlockDate() : QDateTime();
    const int64_t secs = lastBlockDate.secsTo(QDateTime::currentDateTime());

    QString tooltip;
    if (count < nTotalBlocks)
        tooltip =
            tr("Processed %1 of %2 (estimated) blocks of transaction history.").arg(count).arg(nTotalBlocks);
    else
        tooltip = tr("Processed %1 blocks of transaction history.").arg(count);

    // Both tests must hold: the height has reached the peers' estimate and the last block is under
    // 90 minutes (5400 s) old. At block 1000 of 1000 with a last block two hours old, secs is 7200
    // and the display still says it is catching up, because the estimate alone may be stale.
    if (count >= nTotalBlocks && secs < 90 * 60) {
        tooltip = tr("Up to date") + QStringLiteral(".<br>") + tooltip;
        // Setting a pixmap also detaches the spinner movie that the other branch put on this
        // label.
        blocksIcon->setPixmap(StatusPixmap(QStringLiteral(":/icons/synced")));
        walletFrame->setSyncWarningVisible(false);
        progressLabel->setVisible(false);
        progressBar->setVisible(false);
    } else {
        const QString timeBehindText = statustexts::TimeBehindText(secs);
        progressLabel->setVisible(true);
        progressBar->setFormat(tr("%1 behind").arg(timeBehindText));
        // The bar counts in billionths so that small steps still move it, and the maximum still
        // fits an int. A progress of 0.25 gives the value 250000000; the added 0.5 rounds to the
        // nearest step instead of down.
        progressBar->setMaximum(1000000000);
        const double dProgress = clientModel ? clientModel->getVerificationProgress() : 0.0;
        progressBar->setValue(static_cast<int>(dProgress * 1000000000.0 + 0.5));
        progressBar->setVisible(true);

        tooltip = tr("Catching up...") + QStringLiteral("<br>") + tooltip;
        // Set on each update because the up-to-date branch replaces the movie with a pixmap.
        // QLabel does not take ownership of the movie.
        blocksIcon->setMovie(syncSpinner);
        // Never started: the spinner turns once per new block. Its first
        // frame also shows when the first update has the count already seen.
        if (count != lastBlockCount || syncSpinner->currentPixmap().isNull()) {
            syncSpinner->jumpToNextFrame();
            lastBlockCount = count;
        }
        walletFrame->setSyncWarningVisible(true);

        tooltip += QStringLiteral("<br>") +
                   tr("Last received block was generated %1 ago.").arg(timeBehindText) +
                   QStringLiteral("<br>") + tr("Transactions after this will not yet be visible.");
    }

    // The tag stops Qt from wrapping the tip, so lines break only at the br tags put in above.
    tooltip = QStringLiteral("<nobr>") + tooltip + QStringLiteral("</nobr>");
    blocksIcon->setToolTip(tooltip);
    progressLabel->setToolTip(tooltip);
    progressBar->setToolTip(tooltip);
}

// Keeps the icon and the wallet actions in step with one status. Encrypting is offered only while
// the wallet is unencrypted; after that the action stays checked and disabled. For an encrypted
// wallet exactly one of the unlock and lock actions is visible.
void DastrelGUI::setEncryptionStatus(int status) {
    switch (status) {
    case WalletModel::Unencrypted:
        encryptionIcon->hide();
        actEncryptWallet->setChecked(false);
        actChangePassphrase->setEnabled(false);
        actUnlockWallet->setVisible(false);
        actLockWallet->setVisible(false);
        actEncryptWallet->setEnabled(true);
        break;
    case WalletModel::Locked:
    case WalletModel::Unlocked: {
        const bool fLocked = status == WalletModel::Locked;
        encryptionIcon->show();
        encryptionIcon->setPixmap(StatusPixmap(fLocked ? QStringLiteral(":/icons/lock_closed")
                                                       : QStringLiteral(":/icons/lock_open")));
        encryptionIcon->setToolTip(fLocked ? tr("Wallet is <b>encrypted</b> and currently <b>locked</b>")
                                           : tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"));
        actEncryptWallet->setChecked(true);
        actChangePassphrase->setEnabled(true);
        actUnlockWallet->setVisible(fLocked);
        actLockWallet->setVisible(!fLocked);
        actEncryptWallet->setEnabled(false);
        break;
    }
    default:
        break;
    }
}

// Refreshes the cached weights that updateStakingIcon reads. If there is no wallet or either lock
// is busy, it returns early and the values of the last successful run stay in place.
void DastrelGUI::updateWeight() {
    CWallet* pwallet = pwalletMain;
    if (!pwallet) return;
    // Only tries the locks, so the window does not freeze while another thread holds one. cs_main
    // is taken before cs_wallet; keep that order here.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return;
    TRY_LOCK(pwallet->cs_wallet, lockWallet);
    if (!lockWallet) return;
    // Both go to 0 when nothing can stake, so the tip can say why.
    uint64_t nAverageWeight = 0, nTotalWeight = 0;
    if (!pwallet->GetStakeWeight(*pwallet, nAverageWeight, nTotalWeight)) nAverageWeight = nTotalWeight = 0;
    averageStakeWeight = nAverageWeight;
    totalStakeWeight = nTotalWeight;
}

// Runs from the minute timer. The on state needs a nonzero search interval and both weights
// nonzero, which also keeps a zero own weight out of the time estimate.
void DastrelGUI::updateStakingIcon() {
    updateWeight();
    if (nLastStakeSearchInterval != 0 && averageStakeWeight != 0 && totalStakeWeight != 0) {
        const uint64_t networkWeight = statustexts::NetworkWeightToUint64(GetNetworkStakeWeight());
        const uint64_t expected = statustexts::ExpectedStakeSeconds(networkWeight, totalStakeWeight);
        stakingIcon->setPixmap(StatusPixmap(QStringLiteral(":/icons/staking_on")));
        stakingIcon->setToolTip(
            tr("Staking.<br>Your average weight is %1<br>Your total weight is %2<br>Network "
               "weight is %3<br>Expected to earn reward once every %4")
                .arg(averageStakeWeight)
                .arg(totalStakeWeight)
                .arg(networkWeight)
                .arg(statustexts::ExpectedTimeText(expected)));
        return;
    }
    stakingIcon->setPixmap(StatusPixmap(QStringLiteral(":/icons/staking_off")));
    CWallet* pwallet = pwalletMain;
    bool fNoPeers = false;
    {
        // The peer list belongs to the network threads as well, so its lock is held just long
        // enough to read whether it is empty and is released before the wallet and sync checks.
        LOCK(cs_vNodes);
        fNoPeers = vNodes.empty();
    }
    // The first matching reason wins: locked, then no peers, then syncing. A locked wallet without
    // peers is therefore reported as locked. The weight is looked at last, and zero there is
    // explained by missing mature coins.
    if (pwallet && pwallet->IsEncrypted() && pwallet->IsLocked())
        stakingIcon->setToolTip(tr("Not staking because wallet is locked"));
    else if (fNoPeers)
        stakingIcon->setToolTip(tr("Not staking because wallet is offline"));
    else if (IsInitialBlockSync())
        stakingIcon->setToolTip(tr("Not staking because wallet is syncing"));
    else if (averageStakeWeight != 0)
        stakingIcon->setToolTip(tr("Not staking"));
    else
        stakingIcon->setToolTip(tr("Not staking because you don't have mature coins"));
}

// Routes one message either to the notificator or to a modal box. The error bit is tested before
// the warning bit, so a style with both shows as an error.
void DastrelGUI::message(const QString& title, const QString& text, unsigned int style, bool* ret) {
    const QString strCaption = statustexts::MessageCaption(title, style);
    QMessageBox::Icon nMBoxIcon = QMessageBox::Information;
    Notificator::Class nNotifyIcon = Notificator::Information;
    if (style & MSG_ICON_ERROR) {
        nMBoxIcon = QMessageBox::Critical;
        nNotifyIcon = Notificator::Critical;
    } else if (style & MSG_ICON_WARNING) {
        nMBoxIcon = QMessageBox::Warning;
        nNotifyIcon = Notificator::Warning;
    }

    // This test comes before the shutdown one, so notifications are still passed on after modal
    // boxes are refused.
    if (!(style & MSG_MODAL)) {
        notificator->notify(nNotifyIcon, strCaption, text);
        return;
    }
    if (fRefuseModal) {
        if (ret) *ret = false;
        return;
    }
    // The button bits of the style are used directly as QMessageBox buttons; a style that names
    // none gets OK, so the box can be answered.
    QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(style & MSG_BUTTON_MASK);
    if (!buttons) buttons = QMessageBox::Ok;
    showNormalIfMinimized();
    QMessageBox mBox(nMBoxIcon, strCaption, text, buttons, this);
    mBox.layout()->setSizeConstraint(QLayout::SetFixedSize);
    // exec runs a nested event loop: the caller waits here while timers and queued calls, the
    // shutdown poll among them, go on being served. Any answer but OK, including closing the box,
    // counts as false.
    const int r = mBox.exec();
    if (ret) *ret = r == QMessageBox::Ok;
}

// payFee must not be null, since it is written on both paths. GuiAskFee waits for this slot and
// then reads the answer.
void DastrelGUI::askFee(qint64 nFeeRequired, bool* payFee) {
    if (fRefuseModal) {
        *payFee = false;
        return;
    }
    const QString strMessage =
        tr("This transaction is over the size limit. You can still send it for a fee of %1, which goes to "
           "the nodes "
           "that process your transaction and helps to support the network. Do you want to pay the fee?")
            .arg(DastrelUnits::formatWithUnit(DastrelUnits::QVL, nFeeRequired));
    // Yes is the default button, so Enter accepts the fee; Escape or closing the box gives Cancel
    // and so false.
    const QMessageBox::StandardButton retval =
        QMessageBox::question(this, tr("Confirm transaction fee"), strMessage,
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
    *payFee = retval == QMessageBox::Yes;
}

// The sign of the amount picks the title: -5 reads as sent, while 0 and above read as incoming.
// Style 0 has no modal bit, so this ends as an information notification and never blocks.
void DastrelGUI::incomingTransaction(const QString& date, int unit, qint64 amount, const QString& type,
                                     const QString& address) {
    message(amount < 0 ? tr("Sent transaction") : tr("Incoming transaction"),
            tr("Date: %1\nAmount: %2\nType: %3\nAddress: %4\n")
                .arg(date)
                .arg(DastrelUnits::formatWithUnit(unit, amount, true))
                .arg(type)
                .arg(address),
            0);
}

// The quit is queued, so it runs from the event loop after this slot has returned. Later polls may
// queue it again until the loop has ended.
void DastrelGUI::detectShutdown() {
    if (IsShutdownRequested()) QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}
