/*
 * Couples the form's widgets to the options model through a mapper that writes only on request.
 * The constructor fills the language and SOCKS boxes before setModel binds and loads the widgets,
 * since a stored value can be selected only if its item exists. Edits come back as viewModified
 * and light Apply; loading or applying turns it off again. The proxy field has its own path: the
 * event filter tests the address when the focus leaves, and proxyIpValid carries the result to the
 * OK and Apply buttons and the status line.
 */
#include "gui/optionsdialog.h"

#include "ui_optionsdialog.h"

#include "gui/dastrelamountfield.h"
#include "gui/models/dastrelunits.h"
#include "gui/models/optionsmodel.h"
#include "gui/monitoreddatamapper.h"
#include "gui/qvalidatedlineedit.h"
#include "gui/qvaluecombobox.h"

#include "core/netaddress.h"
#include "net/netbase.h"

#include <QDir>
#include <QEvent>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::OptionsDialog>()) {
    ui->setupUi(this);

    ui->proxyIp->setEnabled(false);
    ui->proxyPort->setEnabled(false);
    // Port 0 is not acceptable input. The dialog is the validator's parent and deletes it.
    ui->proxyPort->setValidator(new QIntValidator(1, 65535, this));
    ui->socksVersion->setEnabled(false);
    // Each item carries its version as a number beside the shown text; index 0, version 5, stays
    // selected until a model is loaded.
    ui->socksVersion->addItem(QStringLiteral("5"), 5);
    ui->socksVersion->addItem(QStringLiteral("4"), 4);
    ui->socksVersion->setCurrentIndex(0);

    // The proxy fields follow the check box through toggled, which fires for a load from the model
    // as well as for a click. The restart warning hangs on clicked, which a programmatic change
    // does not emit, so loading a stored setting shows no box.
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyIp, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyPort, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->socksVersion, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning_Proxy);

    // Without the filter, eventFilter would not see the field lose the focus.
    ui->proxyIp->installEventFilter(this);

    fillLanguages();

    ui->unit->setModel(new DastrelUnits(this));

    mapper = new MonitoredDataMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    // Vertical orientation makes a section number a row of the model, so each option is one row
    // and toFirst() loads the first column.
    mapper->setOrientation(Qt::Vertical);

    connect(mapper, &MonitoredDataMapper::viewModified, this, &OptionsDialog::enableApplyButton);
    // Loading changes widgets and so lights Apply; the mapper reports its new index after filling
    // them, which turns Apply off again.
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this, &OptionsDialog::disableApplyButton);
    connect(this, &OptionsDialog::proxyIpValid, this, &OptionsDialog::handleProxyIpValid);
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::fillLanguages() {
    ui->lang->addItem(QStringLiteral("(") + tr("default") + QStringLiteral(")"), QString());
    const QDir translations(QStringLiteral(":translations"));
    for (const QString& entry : translations.entryList()) {
        const QLocale locale(entry);
        QString text = locale.nativeLanguageName();
        // A name with a country, such as "pt_BR", shows the country too.
        if (entry.contains(QLatin1Char('_'))) text += QStringLiteral(" - ") + locale.nativeCountryName();
        // The entry name is both the locale name and the item's value: "pt_BR" is shown as
        // language, country and "(pt_BR)", while the value stays "pt_BR".
        ui->lang->addItem(text + QStringLiteral(" (") + entry + QStringLiteral(")"), entry);
    }
}

void OptionsDialog::setModel(OptionsModel* modelIn) {
    model = modelIn;
    if (model) {
        connect(model, &OptionsModel::displayUnitChanged, this, &OptionsDialog::updateDisplayUnit);
        // The order matters: giving the mapper a model clears its mappings, so they are added
        // afterwards, and toFirst() can fill only widgets that are already mapped.
        mapper->setModel(model);
        mapWidgets();
        mapper->toFirst();
    }
    updateDisplayUnit();
    // Only now, so loading the stored language does not warn.
    connect(ui->lang, &QValueComboBox::valueChanged, this, &OptionsDialog::showRestartWarning_Lang);
    // Without a model there is no index change to turn Apply off, so it is done here in either
    // case.
    disableApplyButton();
}

// No property name is passed, so each widget is bound by its user property; for the language box
// that is the item's value, not its text.
void OptionsDialog::mapWidgets() {
    // Main
    mapper->addMapping(ui->dastrelAtStartup, OptionsModel::OptStartWithSystem);
    // Wallet
    mapper->addMapping(ui->transactionFee, OptionsModel::OptTransactionFee);
    mapper->addMapping(ui->spendZeroConfChange, OptionsModel::OptSpendZeroConfChange);
    // Network
    mapper->addMapping(ui->mapPortUpnp, OptionsModel::OptUseUPnP);
    mapper->addMapping(ui->connectSocks, OptionsModel::OptUseProxy);
    mapper->addMapping(ui->proxyIp, OptionsModel::OptProxyAddress);
    mapper->addMapping(ui->proxyPort, OptionsModel::OptProxyPort);
    mapper->addMapping(ui->socksVersion, OptionsModel::OptSocksVersion);
    // Window
    mapper->addMapping(ui->minimizeToTray, OptionsModel::OptMinimizeToTray);
    mapper->addMapping(ui->minimizeOnClose, OptionsModel::OptMinimizeOnClose);
    // Display
    mapper->addMapping(ui->lang, OptionsModel::OptLanguage);
    mapper->addMapping(ui->unit, OptionsModel::OptDisplayUnit);
    mapper->addMapping(ui->displayAddresses, OptionsModel::OptDisplayAddresses);
    mapper->addMapping(ui->coinControlFeatures, OptionsModel::OptCoinControlFeatures);
}

void OptionsDialog::enableApplyButton() {
    ui->applyButton->setEnabled(true);
}

void OptionsDialog::disableApplyButton() {
    ui->applyButton->setEnabled(false);
}

void OptionsDialog::enableSaveButtons() {
    // An invalid proxy address keeps both off until it is corrected.
    if (proxyAddressValid) setSaveButtonState(true);
}

void OptionsDialog::disableSaveButtons() {
    setSaveButtonState(false);
}

void OptionsDialog::setSaveButtonState(bool fState) {
    ui->applyButton->setEnabled(fState);
    ui->okButton->setEnabled(fState);
}

void OptionsDialog::on_resetButton_clicked() {
    if (!model) return;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Confirm options reset"),
                              tr("Some settings may require a client restart to take effect.") +
                                  QStringLiteral("<br><br>") + tr("Do you want to proceed?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // Only a plain Yes resets; Cancel, Escape or a closed box change nothing.
    if (answer != QMessageBox::Yes) return;

    disableApplyButton();
    // The defaults change the proxy and language boxes: no warnings for that.
    proxyWarningShown = true;
    languageWarningShown = true;
    model->resetSettings();
    // The widgets are reloaded before the submit, which would otherwise write their old values
    // over the defaults.
    mapper->toFirst();
    mapper->submit();
    proxyWarningShown = false;
    languageWarningShown = false;
}

void OptionsDialog::on_okButton_clicked() {
    mapper->submit();
    accept();
}

void OptionsDialog::on_cancelButton_clicked() {
    reject();
}

void OptionsDialog::on_applyButton_clicked() {
    mapper->submit();
    disableApplyButton();
}

// Proxy and language each pass their own flag, so a warning for one does not silence the other.
void OptionsDialog::showRestartWarning(bool* pfShown) {
    if (*pfShown) return;
    QMessageBox::warning(this, tr("Warning"), tr("This setting will take effect after restarting Quorvelle."),
                         QMessageBox::Ok);
    *pfShown = true;
}

void OptionsDialog::showRestartWarning_Proxy() {
    showRestartWarning(&proxyWarningShown);
}

void OptionsDialog::showRestartWarning_Lang() {
    showRestartWarning(&languageWarningShown);
}

void OptionsDialog::updateDisplayUnit() {
    if (!model) return;
    ui->transactionFee->setDisplayUnit(model->getDisplayUnit());
}

bool OptionsDialog::eventFilter(QObject* object, QEvent* event) {
    if (object == ui->proxyIp && event->type() == QEvent::FocusOut) {
        // Numeric addresses only: leaving the field never starts a name lookup.
        CService addr;
        Q_EMIT proxyIpValid(ui->proxyIp, ResolveServiceNumeric(ui->proxyIp->text().toStdString(), addr, 0));
    }
    // The event is passed on, so the field still handles its own loss of focus; returning true
    // here would swallow it.
    return QDialog::eventFilter(object, event);
}

void OptionsDialog::handleProxyIpValid(QValidatedLineEdit* object, bool fState) {
    proxyAddressValid = fState;
    if (fState) {
        setSaveButtonState(true);
        ui->statusLabel->clear();
    } else {
        setSaveButtonState(false);
        // This mark vanishes at the next edit or focus, but the status text stays until an address
        // passes the check.
        object->setValid(false);
        ui->statusLabel->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        ui->statusLabel->setText(tr("The supplied proxy address is invalid."));
    }
}
