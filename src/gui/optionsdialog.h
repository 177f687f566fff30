// The modal dialog in which the user edits the options model: five tabs whose
// widgets are bound to the model's rows. Nothing is written while the user
// edits; OK and Apply write every bound widget at once, Cancel drops the
// edits and Reset restores the defaults after a confirmation. The proxy
// address is checked when its field loses the focus, and a restart warning
// is shown once per opening for the proxy and once for the language.
#pragma once

#include <QDialog>

#include <memory>

class MonitoredDataMapper;
class OptionsModel;
class QEvent;
class QValidatedLineEdit;

namespace Ui {
class OptionsDialog;
}

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // Loads every widget from the model; null leaves the dialog unbound.
    void setModel(OptionsModel* model);
    void mapWidgets();

protected:
    // Checks the proxy address when its field loses the focus.
    bool eventFilter(QObject* object, QEvent* event) override;

Q_SIGNALS:
    void proxyIpValid(QValidatedLineEdit* object, bool fValid);

private Q_SLOTS:
    void enableApplyButton();
    void disableApplyButton();
    // Both only while the proxy address is valid.
    void enableSaveButtons();
    void disableSaveButtons();
    // OK and Apply together.
    void setSaveButtonState(bool fState);
    void on_resetButton_clicked();
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_applyButton_clicked();

    void showRestartWarning_Proxy();
    void showRestartWarning_Lang();
    void updateDisplayUnit();
    void handleProxyIpValid(QValidatedLineEdit* object, bool fState);

private:
    // Fills the language box from the compiled-in translations.
    void fillLanguages();
    // The restart warning, unless *pfShown says it was shown already.
    void showRestartWarning(bool* pfShown);

    std::unique_ptr<Ui::OptionsDialog> ui;
    OptionsModel* model = nullptr;
    MonitoredDataMapper* mapper = nullptr;
    bool proxyWarningShown = false;
    bool languageWarningShown = false;
    bool proxyAddressValid = true;
};
