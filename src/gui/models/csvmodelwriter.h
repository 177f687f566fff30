// Exports chosen columns and roles of an item model to a comma-separated text
// file; every field is quoted. The history and address book exports use it.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAbstractItemModel;

class CSVModelWriter : public QObject {
    Q_OBJECT

public:
    explicit CSVModelWriter(const QString& filename, QObject* parent = nullptr);

    // Borrowed; the writer never changes it.
    void setModel(const QAbstractItemModel* model);
    void addColumn(const QString& title, int column, int role = Qt::EditRole);

    // Replaces the file with a header line of the titles and one line per row
    // of the model's top level; true when all of it was written.
    bool writeFile();

private:
    struct Column {
        QString title;
        int column;
        int role;
    };

    QString filename;
    const QAbstractItemModel* model = nullptr;
    QList<Column> columns;
};
