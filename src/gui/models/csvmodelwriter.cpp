/*
 * Gathers column choices first and writes them in one go: writeFile sends the titles, then each
 * row's cells, through the same quoting. Columns appear in the order of the addColumn calls.
 */
#include "gui/models/csvmodelwriter.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

QString QuotedField(QString strValue) {
    // A quote inside a field is doubled, so 5" becomes "5"""; commas and line breaks need no
    // change inside the quotes.
    strValue.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + strValue + QLatin1Char('"');
}

void WriteLine(QTextStream& out, const QStringList& fields) {
    for (int i = 0; i < fields.size(); ++i) {
        if (i) out << ',';
        out << QuotedField(fields.at(i));
    }
    out << '\n';
}

} // namespace

CSVModelWriter::CSVModelWriter(const QString& filenameIn, QObject* parent)
    : QObject(parent), filename(filenameIn) {}

void CSVModelWriter::setModel(const QAbstractItemModel* modelIn) {
    model = modelIn;
}

void CSVModelWriter::addColumn(const QString& title, int column, int role) {
    columns.append({title, column, role});
}

bool CSVModelWriter::writeFile() {
    QFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");

    QStringList fields;
    for (const Column& column : columns)
        fields << column.title;
    WriteLine(out, fields);

    // Without a model the file holds just the header line.
    const int nRows = model ? model->rowCount(QModelIndex()) : 0;
    for (int row = 0; row < nRows; ++row) {
        fields.clear();
        for (const Column& column : columns)
            fields << model->index(row, column.column).data(column.role).toString();
        WriteLine(out, fields);
    }

    // The stream buffers text, so its status counts only after the flush; closing can still fail,
    // so the file's error is read last.
    out.flush();
    const bool fStreamOk = out.status() == QTextStream::Ok;
    file.close();
    return fStreamOk && file.error() == QFileDevice::NoError;
}
