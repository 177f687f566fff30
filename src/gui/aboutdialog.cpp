#include "gui/aboutdialog.h"

#include "gui/models/clientmodel.h"
#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
    ui->setupUi(this);
    ui->copyrightLabel->setText(tr("Copyright &copy; 2025 The Quorvelle developers"));
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::setModel(ClientModel* model) {
    if (model) ui->versionLabel->setText(model->getFullVersion());
}

void AboutDialog::on_buttonBox_accepted() {
    close();
}
