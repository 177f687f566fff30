// The sources of the translation check's failing run: one text the sample
// file translates and one it lacks.
#include <QCoreApplication>

QString Translated() {
    return QCoreApplication::translate("Sample", "Date");
}

QString Missing() {
    return QCoreApplication::translate("Sample", "Amount");
}
