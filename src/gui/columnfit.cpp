#include "gui/columnfit.h"

#include "gui/models/dastrelunits.h"

#include "core/util/money.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace ColumnFit {

void fitColumn(QAbstractItemView* view, QHeaderView* header, int column, const QStringList& texts,
               int extra) {
    const QFontMetricsF metrics(view->font());
    // The item delegate's text margin on either side, a pixel for the grid
    // line and two for the rounding of the text's layout: a cell wraps a
    // text that is wider than it by a fraction of a pixel, and then shows
    // only its first words.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 3;
    int width = header->sectionSizeHint(column);
    for (const QString& text : texts)
        width =
            std::max(width, static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + margin + extra);
    header->resizeSection(column, width);
}

QStringList dateSamples(QString (*format)(const QDateTime&)) {
    QStringList texts;
    for (int month = 1; month <= 12; month++)
        texts << format(QDateTime(QDate(2028, month, 28), QTime(20, 58)));
    return texts;
}

QString amountSample(int unit, bool bracketed, int64_t nLargest) {
    int64_t nCoins = 9;
    for (int64_t n = (nLargest < 0 ? -(nLargest / COIN) : nLargest / COIN) / 10; n > 0; n /= 10)
        nCoins = nCoins * 10 + 9;
    const QString text = DastrelUnits::formatAmount(unit, -(nCoins * COIN + COIN - 1));
    return bracketed ? QLatin1Char('[') + text + QLatin1Char(']') : text;
}

} // namespace ColumnFit
