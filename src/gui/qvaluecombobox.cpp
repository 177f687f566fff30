/*
 * Turns each index change into valueChanged and translates between index and item data; an unknown
 * value gives index -1, which leaves nothing selected.
 */
#include "gui/qvaluecombobox.h"

QValueComboBox::QValueComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QValueComboBox::handleSelectionChanged);
}

QVariant QValueComboBox::value() const {
    return itemData(currentIndex(), role);
}

void QValueComboBox::setValue(const QVariant& value) {
    setCurrentIndex(findData(value, role));
}

void QValueComboBox::handleSelectionChanged(int idx) {
    Q_UNUSED(idx);
    Q_EMIT valueChanged();
}
