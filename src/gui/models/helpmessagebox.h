// The command-line help box: the program's usage header, the node's option
// text and the GUI's own options, shown for "-?" and "--help".
#pragma once

#include <QMessageBox>
#include <QString>

namespace GUIUtil {

class HelpMessageBox : public QMessageBox {
    Q_OBJECT

public:
    explicit HelpMessageBox(QWidget* parent = nullptr);

    // Shows the box modally and returns when it is closed.
    void showHelp();

private:
    QString headerText;
    QString coreOptionsText;
    QString uiOptionsText;
};

} // namespace GUIUtil
