/*
 * Checks the names SeriesNaming gives to frames, TIFF files and folders, and how it picks a format
 * and a free path. Qt Test runs a slot once per row of its _data slot, and QFETCH finds the values
 * by column name. Times come from one fixed moment, so no result depends on the clock. Only
 * uniquePath touches the disk.
 */
#include "testkit.h"

#include "fixtures.h"
#include "seriesnaming.h"

#include <QDir>

namespace {

// The single-digit parts and the 42 ms show the zero padding: 14:07:09.042 must come out as
// 14_07_09_042.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9, 42));

} // namespace

class TestSeriesNaming : public QObject
{
    Q_OBJECT

private slots:
    void frameName_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("name");
        QTest::newRow("rule 0") << 0 << "slide" << "14_07_09_042";
        QTest::newRow("rule 1") << 1 << "slide" << "17";
        QTest::newRow("rule 2") << 2 << "slide" << "slide14_07_09_042";
        // A refused prefix is dropped whole, not cleaned up: "../x" leaves just the time, the same
        // name as rule 0.
        QTest::newRow("rule 2 refused prefix") << 2 << "../x" << "14_07_09_042";
        QTest::newRow("rule 2 slash prefix") << 2 << "a/b" << "14_07_09_042";
        QTest::newRow("unknown rule") << 9 << "slide" << "14_07_09_042";
        QTest::newRow("negative rule") << -1 << "slide" << "14_07_09_042";
    }

    void frameName()
    {
        QFETCH(int, rule);
        QFETCH(QString, prefix);
        QFETCH(QString, name);
        // 17 is the running number, and only rule 1 puts it in the name. Rules 9 and -1 fall back
        // to the time.
        QCOMPARE(SeriesNaming::frameName(rule, 17, prefix, kNow), name);
    }

    void tiffName_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("numberAfter");
        QTest::newRow("rule 0") << 0 << "slide" << "2024_03_05_14_07_09_042" << 17;
        // Only the rule that uses the number moves it on, from 17 to 18.
        QTest::newRow("rule 1") << 1 << "slide" << "17" << 18;
        QTest::newRow("rule 2") << 2 << "slide" << "slide2024_03_05_14_07_09_042" << 17;
        QTest::newRow("rule 2 refused prefix") << 2 << "..\\x" << "2024_03_05_14_07_09_042" << 17;
        QTest::newRow("unknown rule") << 9 << "" << "2024_03_05_14_07_09_042" << 17;
    }

    void tiffName()
    {
        QFETCH(int, rule);
        QFETCH(QString, prefix);
        QFETCH(QString, name);
        QFETCH(int, numberAfter);
        int number = 17;
        QCOMPARE(SeriesNaming::tiffName(rule, &number, prefix, kNow), name);
        QCOMPARE(number, numberAfter);
        // The counter is optional: with a null pointer every rule, rule 1 included, must still
        // give a name.
        QCOMPARE(SeriesNaming::tiffName(rule, nullptr, prefix, kNow).isEmpty(), false);
    }

    void safeFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("used");
        QTest::newRow("BMP") << "BMP" << "BMP";
        // An accepted format keeps its case. A slash, a dot or an empty text gives BMP.
        QTest::newRow("png") << "png" << "png";
        QTest::newRow("empty") << "" << "BMP";
        QTest::newRow("slash") << "x/png" << "BMP";
        QTest::newRow("dots") << ".." << "BMP";
        QTest::newRow("dot") << "tar.gz" << "BMP";
    }

    void safeFormat()
    {
        QFETCH(QString, format);
        QFETCH(QString, used);
        QCOMPARE(SeriesNaming::safeFormat(format), used);
    }

    void uniquePath()
    {
        const QString folder = QDir::current().filePath("unique");
        QVERIFY(QDir().mkpath(folder));
        // This needs a folder without 7.BMP. Each file written below then takes the name just
        // returned, which pushes the next call on to (1) and (2).
        QCOMPARE(SeriesNaming::uniquePath(folder, "7", "BMP"), folder + "/7.BMP");
        QVERIFY(TvTest::writeTextFile(folder + "/7.BMP", "a"));
        QCOMPARE(SeriesNaming::uniquePath(folder, "7", "BMP"), folder + "/7(1).BMP");
        QVERIFY(TvTest::writeTextFile(folder + "/7(1).BMP", "a"));
        QCOMPARE(SeriesNaming::uniquePath(folder, "7", "BMP"), folder + "/7(2).BMP");
    }

    void galleryFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("folder");
        QTest::newRow("sub /") << "/data/gallery" << "/" << "/data/gallery";
        QTest::newRow("sub /day") << "/data/gallery" << "/day" << "/data/gallery/day";
        // Exactly one slash joins the parts, whether it comes from the path, the sub folder or
        // neither.
        QTest::newRow("sub day") << "/data/gallery/" << "day" << "/data/gallery/day";
        QTest::newRow("empty sub") << "/data/gallery" << "" << "/data/gallery";
    }

    void galleryFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, sub);
        QFETCH(QString, folder);
        QCOMPARE(SeriesNaming::galleryFolder(path, sub), folder);
    }

    void seriesFolderName()
    {
        QCOMPARE(SeriesNaming::seriesFolderName(kNow), QString("2024-03-05-14-07-09"));
    }
};

TV_TEST_MAIN(TestSeriesNaming)
#include "tst_seriesnaming.moc"
