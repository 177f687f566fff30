// A line edit that can be marked invalid (red background); the mark goes away
// by itself as soon as the text changes or the edit gets the focus.
#pragma once

#include <QLineEdit>

class QValidatedLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent = nullptr);

public Q_SLOTS:
    // Marks the edit valid, then clears it.
    void clear();
    void setValid(bool valid);

protected:
    void focusInEvent(QFocusEvent* event) override;

private Q_SLOTS:
    void markValid();

private:
    bool valid = true;
};
