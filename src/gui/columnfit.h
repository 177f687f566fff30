// Column widths that fit what the columns of a table or tree show, in the
// view's own font and style: the widest of a set of sample texts with the
// cell's margins, and never narrower than the column's title. The samples
// stand for every text the column can hold (dates of every month, the
// longest amount), so the width does not follow the rows shown.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QAbstractItemView;
class QDateTime;
class QHeaderView;

namespace ColumnFit {

// Sets the section wide enough for each text plus extra pixels (an icon, a
// check box, a tree's indentation), and for its title.
void fitColumn(QAbstractItemView* view, QHeaderView* header, int column, const QStringList& texts,
               int extra = 0);

// The dates and times of the 28th of every month at 20:58 as format gives
// them: with digits of one width, the widest text of the format.
QStringList dateSamples(QString (*format)(const QDateTime&));
// The longest amount text (DastrelUnits::formatAmount) of a column whose
// amounts are at most nLargest base units either side of zero: as many
// nines as nLargest has digits of whole coins, every decimal the unit has,
// a minus sign, and brackets when bracketed.
QString amountSample(int unit, bool bracketed, int64_t nLargest);

} // namespace ColumnFit
