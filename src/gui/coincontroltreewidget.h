// The coin control dialog's output tree: Space toggles the current row's
// check box, Escape closes the dialog as accepted.
#pragma once

#include <QTreeWidget>

class CoinControlTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit CoinControlTreeWidget(QWidget* parent = nullptr) : QTreeWidget(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
