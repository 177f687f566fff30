// A combo box whose value is the current item's data under a role (Qt's user
// role), so that a data-widget mapper or a caller reads and sets it by value
// rather than by text.
#pragma once

#include <QComboBox>
#include <QVariant>

class QValueComboBox : public QComboBox {
    Q_OBJECT
    // The user property: a QDataWidgetMapper binds this one, not QComboBox's text.
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    // Invalid when nothing is selected.
    QVariant value() const;
    // Selects the item whose data equals the value exactly; none when no item has it.
    void setValue(const QVariant& value);

Q_SIGNALS:
    // On every change of the current index.
    void valueChanged();

private Q_SLOTS:
    void handleSelectionChanged(int idx);

private:
    int role = Qt::UserRole;
};
