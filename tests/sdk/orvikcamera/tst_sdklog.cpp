/*
 * Fills a folder with log files of known age, prunes it and checks that exactly the newest ones
 * remain. Age order and name order are made the same, so a sorted listing can be compared directly
 * with the list of created names.
 */
#include "sdklog.h"
#include "testkit.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

// Files whose modification times step by a second; birth times, where the file
// system keeps them, follow creation order, which is the same.
QStringList makeFiles(const QString &folder, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Name order matches age only up to ten files, since old10 would sort before old2.
        const QString name = QString("old%1.log").arg(i);
        QFile f(folder + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        f.close();
        timeval times[2] = {{1000000 + i, 0}, {1000000 + i, 0}};
        ::utimes(QFile::encodeName(f.fileName()).constData(), times);
        names << name;
        // utimes does not set the birth time, so the pause keeps birth times apart.
        QTest::qWait(15);
    }
    return names;
}

} // namespace

class TestSdkLog : public QObject
{
    Q_OBJECT

private slots:
    void prune_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("left");
        // The limit leaves room for one more file: keep 5 leaves 4 and keep 1 leaves none, while 0
        // switches pruning off.
        QTest::newRow("five-keeps-four") << 5 << 4;
        QTest::newRow("one-deletes-all") << 1 << 0;
        QTest::newRow("zero-deletes-none") << 0 << 7;
        QTest::newRow("more-than-there") << 20 << 7;
    }
    void prune()
    {
        QFETCH(int, keep);
        QFETCH(int, left);
        TvTest::TempAppFolder folder;
        const QString logs = folder.filePath("sdklog");
        QVERIFY(QDir().mkpath(logs + "/sub"));
        const QStringList names = makeFiles(logs, 7);
        Orvikcamera::pruneLogFolder(logs.toStdString(), keep);
        QStringList remaining = QDir(logs).entryList(QDir::Files, QDir::Name);
        QCOMPARE(remaining.size(), left);
        // The newest stay.
        QCOMPARE(remaining, names.mid(7 - left));
        QVERIFY(QDir(logs + "/sub").exists());
    }

    void creationTimeOfMissingFileIsZero()
    {
        QCOMPARE(Orvikcamera::creationTime("/nonexistent/file"), int64_t(0));
    }
};

TV_TEST_MAIN(TestSdkLog)
#include "tst_sdklog.moc"
