/*
 * Hands the chosen path, in the file system's encoding, to BackupWallet.
 */
#include "gui/models/walletmodel.h"

#include "wallet/walletflush.h"

#include <QFile>

bool WalletModel::backupWalletTo(const QString& filename) {
    return BackupWallet(*wallet, QFile::encodeName(filename).toStdString());
}
