/*
 * Checks the exact bytes CSVModelWriter writes and the failures it reports. The fixture's helper
 * writes an export into a temporary folder and reads it back, so the tests compare whole files.
 * Calls within one test reuse the same path, so each export replaces the one before.
 */
#include "gui/models/csvmodelwriter.h"

#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CSVModelWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string Written(const QAbstractItemModel* model, const QStringList& titles) {
        const QString path = dir.filePath(QStringLiteral("export.csv"));
        CSVModelWriter writer(path);
        // Without a model the writer still has its titles to write, so the file holds the header
        // alone.
        if (model) writer.setModel(model);
        for (int i = 0; i < titles.size(); ++i)
            writer.addColumn(titles.at(i), i, i == 1 ? Qt::UserRole : Qt::EditRole);
        EXPECT_TRUE(writer.writeFile());
        // Opened without the text flag, so line ends are compared as written.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CSVModelWriterTest, QuotesEveryFieldAndDoublesQuotes) {
    QStandardItemModel empty(0, 2);
    EXPECT_EQ(Written(&empty, {QStringLiteral("A"), QStringLiteral("B")}), "\"A\",\"B\"\n");
    EXPECT_EQ(Written(nullptr, {QStringLiteral("A"), QStringLiteral("B")}), "\"A\",\"B\"\n");

    // Column 1 is written from the user role, the others from the edit role.
    QStandardItemModel model(3, 3);
    model.setData(model.index(0, 0), QStringLiteral("say \"hi\""));
    model.setData(model.index(0, 1), 42, Qt::UserRole);
    // Set in the edit role, so it would show up if column 1 were read from the wrong role.
    model.setData(model.index(0, 1), QStringLiteral("not this"));
    model.setData(model.index(0, 2), QStringLiteral("a, b"));
    // Cell (1, 1) stays unset and must come out as an empty quoted field, not be dropped.
    model.setData(model.index(1, 0), QString::fromUtf8(u8"\u03BCQVL"));
    model.setData(model.index(1, 2), 1.5);
    // The line break stays inside the quotes, so this one record spans two lines of the file.
    model.setData(model.index(2, 0), QStringLiteral("two\nlines"));
    EXPECT_EQ(Written(&model, {QStringLiteral("Label \"x\""), QStringLiteral("N"), QStringLiteral("C")}),
              "\"Label \"\"x\"\"\",\"N\",\"C\"\n"
              "\"say \"\"hi\"\"\",\"42\",\"a, b\"\n" +
                  std::string(u8"\"\u03BCQVL\",\"\",\"1.5\"\n") + "\"two\nlines\",\"\",\"\"\n");
}

TEST_F(CSVModelWriterTest, ReplacesAnOldFileAndReportsAnUnwritablePath) {
    QFile old(dir.filePath(QStringLiteral("export.csv")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Much longer than the 4 bytes written next, so a file that was not truncated would keep a
    // tail of x.
    old.write(QByteArray(1000, 'x'));
    old.close();
    EXPECT_EQ(Written(nullptr, {QStringLiteral("A")}), "\"A\"\n");

    // A folder that does not exist, a folder, and a device that takes no bytes.
    for (const QString& path :
         {dir.filePath(QStringLiteral("missing/export.csv")), dir.path(), QStringLiteral("/dev/full")}) {
        CSVModelWriter writer(path);
        writer.addColumn(QStringLiteral("A"), 0);
        // /dev/full opens normally and fails only once bytes reach it, so a successful open is not
        // enough to report success.
        EXPECT_FALSE(writer.writeFile()) << path.toStdString();
    }
}
