// What the tests of shown texts share: a translation of the compiled-in
// resources installed for a scope, and the width a cell needs for a text.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QString>
#include <QStyle>
#include <QTranslator>

#include <cmath>

// Installs ":/translations/<locale>" until the end of the scope; an empty
// locale installs nothing (the sources' English).
class ScopedTranslation {
public:
    explicit ScopedTranslation(const QString& locale) {
        fLoaded = locale.isEmpty() || translator.load(locale, QStringLiteral(":/translations/"));
        if (!locale.isEmpty() && fLoaded) QApplication::installTranslator(&translator);
    }
    ~ScopedTranslation() { QApplication::removeTranslator(&translator); }
    ScopedTranslation(const ScopedTranslation&) = delete;
    ScopedTranslation& operator=(const ScopedTranslation&) = delete;

    bool IsLoaded() const { return fLoaded; }

private:
    QTranslator translator;
    bool fLoaded;
};

// The pixels a cell of the view needs to show text whole: the text in the
// view's font and the item delegate's margin on either side.
inline int CellTextWidth(const QAbstractItemView* view, const QString& text) {
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    return static_cast<int>(std::ceil(QFontMetricsF(view->font()).horizontalAdvance(text))) + margin;
}
