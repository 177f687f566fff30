// The about box: the program's picture, name and full version, its copyright
// notice and the licence and acknowledgement notice. Modal; OK closes it.
#pragma once

#include <QDialog>

#include <memory>

class ClientModel;

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Borrowed; the version shown is the model's. Without one the form's
    // placeholder stays.
    void setModel(ClientModel* model);

private Q_SLOTS:
    void on_buttonBox_accepted();

private:
    std::unique_ptr<Ui::AboutDialog> ui;
};
