// The options the user sets in the options dialog, one row per option, kept
// in the per-user settings store (QSettings, whose names the entry point
// sets). GUI options live here; node options reach the node by soft-set
// command-line options before it starts (a value the user gave wins) and, for
// the proxy, UPnP, the fee and unconfirmed change, at once while it runs.
//
// The model also writes the wallet-wide nTransactionFee and
// bSpendZeroConfChange, but never against an option the user gave: a given
// "-paytxfee" stays the fee, and a given "-spendzeroconfchange" decides
// whether unconfirmed change is spent, whenever the settings are loaded again
// (after an import or a reset). Only an explicit change of row 8 or 13 moves
// them.
//
// All calls run on the GUI thread.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

class OptionsModel : public QAbstractListModel {
    Q_OBJECT

public:
    // Notes which node options the user gave, then loads the settings.
    explicit OptionsModel(QObject* parent = nullptr);

    enum OptionId {
        OptStartWithSystem = 0,      // bool, the log-on autostart entry
        OptMinimizeToTray = 1,       // bool
        OptUseUPnP = 2,              // bool
        OptMinimizeOnClose = 3,      // bool
        OptUseProxy = 4,             // bool
        OptProxyAddress = 5,         // text
        OptProxyPort = 6,            // int
        OptSocksVersion = 7,         // int
        OptTransactionFee = 8,       // qint64
        OptDisplayUnit = 9,          // int
        OptDisplayAddresses = 10,    // bool
        OptLanguage = 11,            // text
        OptCoinControlFeatures = 12, // bool
        OptSpendZeroConfChange = 13, // bool
        OptionIDRowCount = 14,
    };

    // Reads the store into the members and the wallet values and soft-sets
    // "-spendzeroconfchange", "-upnp", "-proxy", "-socks" and "-lang" from it.
    void loadSettings();
    // Empties the store, removes the autostart entry, loads the defaults and
    // marks the wallet import as done.
    void resetSettings();
    // Once per store: moves the option records of "wallet.dat" into the store,
    // applies the proxy and loads the settings. False when it ran before, or
    // when the wallet file cannot be opened (then it runs at a later start).
    bool importWalletSettings();
    // Hands the stored proxy to the node; false when the proxy is off or its
    // address is not valid.
    bool applyProxySettings();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The edit role only.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The edit role changes and stores the option; every call announces the index.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    int getDisplayUnit() const { return nDisplayUnit; }
    bool getDisplayAddresses() const { return bDisplayAddresses; }
    bool getMinimizeToTray() const { return fMinimizeToTray; }
    bool getMinimizeOnClose() const { return fMinimizeOnClose; }
    QString getLanguage() const { return language; }
    bool getCoinControlFeatures() const { return fCoinControlFeatures; }
    qint64 getTransactionFee() const;

Q_SIGNALS:
    void displayUnitChanged(int unit);
    void transactionFeeChanged(qint64 fee);
    void coinControlFeaturesChanged(bool fEnabled);

private:
    // Stores the proxy address with the host or the port replaced.
    bool setProxyAddress(const QVariant& host, const QVariant& port);

    int nDisplayUnit = 0;
    bool bDisplayAddresses = false;
    bool fMinimizeToTray = false;
    bool fMinimizeOnClose = false;
    QString language;
    bool fCoinControlFeatures = false;

    // What the user gave before the model soft-set anything: the "-paytxfee"
    // amount (none when not given or not an amount, which start-up refuses)
    // and the "-spendzeroconfchange" value as start-up reads it.
    bool fUserGaveFee = false;
    std::optional<int64_t> nUserFee;
    std::optional<bool> fUserSpendZeroConfChange;
};
