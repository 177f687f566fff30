// The widget for entering a coin amount: a decimal spin box followed by a box
// of the display units. Its value is a count of base units; the text in the
// spin box is always read and written in the unit chosen in the unit box.
#pragma once

#include <QWidget>

#include <cstdint>

class QDoubleSpinBox;
class QValueComboBox;

class DastrelAmountField : public QWidget {
    Q_OBJECT
    // The user property, so a data-widget mapper binds the amount in base
    // units and learns of every edit.
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY textChanged USER true)

public:
    explicit DastrelAmountField(QWidget* parent = nullptr);

    // Base units; 0 when the text does not parse, *valid tells which.
    qint64 value(bool* valid = nullptr) const;
    void setValue(qint64 value);

    // False for an empty box, 0 or a text that does not parse; marks the box.
    bool validate();
    // Marks the spin box red when invalid.
    void setValid(bool valid);
    // Empties the box and returns to the first unit.
    void clear();
    void setDisplayUnit(int unit);

    // Puts the spin box after prev in the tab order and returns it.
    QWidget* chainTabOrder(QWidget* prev);

    // The spin box's text; the null text when it is empty.
    QString text() const;
    // An empty text empties the box; any other is read as a decimal number.
    void setText(const QString& text);

Q_SIGNALS:
    void textChanged();

protected:
    // Focus-in clears the red mark; a comma key types a decimal point.
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    void unitChanged(int idx);

private:
    QDoubleSpinBox* amount;
    QValueComboBox* unit;
    int currentUnit = -1;
};
