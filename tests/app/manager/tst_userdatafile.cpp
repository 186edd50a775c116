#include "testkit.h"

#include "fixtures.h"
#include "userdatafile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using ORVIK::GLOBAL::replaceDamagedUserFile;
using ORVIK::GLOBAL::shippedDefaultFile;
using ORVIK::GLOBAL::userDataFile;
using ORVIK::GLOBAL::userDataFolder;

namespace {

// A name no other test uses: the default lies in the shared test folder.
const QString kName = QStringLiteral("tst_userdatafile.ini");
const QByteArray kShipped = "[Install]\nfirstStart=true\n";

// The default "shipped" beside this test's executable.
QString shippedPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(kName);
}

void removeAll()
{
    QFile::setPermissions(shippedPath(), QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(shippedPath());
    const QDir user(userDataFolder());
    QFile::remove(user.filePath(kName));
    QFile::remove(user.filePath(kName + QStringLiteral(".bak")));
    QDir(user.filePath(kName + QStringLiteral(".bak"))).removeRecursively();
}

} // namespace

class TstUserDataFile : public QObject
{
    Q_OBJECT

private slots:
    void init() { removeAll(); }
    void cleanup() { removeAll(); }

    void folderIsTheAppDataLocation()
    {
        QCOMPARE(userDataFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        QVERIFY(QFileInfo(userDataFolder()).isDir());
        QVERIFY(userDataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }

    // First use copies the read-only default, writable; later uses keep the
    // user's copy; without a default nothing is made.
    void firstUseCopiesTheDefault()
    {
        QVERIFY(shippedDefaultFile(kName).isEmpty());
        const QString path = userDataFile(kName);
        QCOMPARE(path, QDir(userDataFolder()).filePath(kName));
        QVERIFY(!QFileInfo::exists(path));

        QVERIFY(TvTest::writeTextFile(shippedPath(), kShipped));
        QVERIFY(QFile::setPermissions(shippedPath(), QFile::ReadOwner));
        QCOMPARE(shippedDefaultFile(kName), shippedPath());
        QCOMPARE(userDataFile(kName), path);
        QCOMPARE(TvTest::readFileBytes(path), kShipped);
        QVERIFY(QFileInfo(path).isWritable());

        QVERIFY(TvTest::writeTextFile(path, "mine"));
        QCOMPARE(userDataFile(kName), path);
        QCOMPARE(TvTest::readFileBytes(path), QByteArray("mine"));
        QCOMPARE(TvTest::readFileBytes(shippedPath()), kShipped);
    }

    // A damaged user file is kept as ".bak" and replaced by the default (or
    // removed without one); told once per damage; never replaced when it
    // cannot be kept.
    void damagedFileIsKeptAndReplaced_data()
    {
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<bool>("backupBlocked"); // ".bak" is a folder
        QTest::addColumn<QString>("told");        // what the text ends with
        QTest::addColumn<QByteArray>("after");    // the user file after; empty: none

        QTest::newRow("default installed") << true << false
                                           << "and the installed default is used."
                                           << kShipped;
        QTest::newRow("no default") << false << false << "and starts anew." << QByteArray();
        QTest::newRow("backup cannot be written") << true << true << "it was left as it is."
                                                  << QByteArray("damaged");
    }

    void damagedFileIsKeptAndReplaced()
    {
        QFETCH(bool, shipped);
        QFETCH(bool, backupBlocked);
        QFETCH(QString, told);
        QFETCH(QByteArray, after);

        const QString path = userDataFile(kName);
        QVERIFY(TvTest::writeTextFile(path, "damaged"));
        if (shipped)
            QVERIFY(TvTest::writeTextFile(shippedPath(), kShipped));
        if (backupBlocked)
            QVERIFY(QDir().mkpath(path + QStringLiteral(".bak")));

        const QString text = replaceDamagedUserFile(path, QStringLiteral("not INI"));
        QVERIFY2(text.startsWith(path + QStringLiteral(" (not INI) could not be read")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(told), qPrintable(text));
        QCOMPARE(TvTest::readFileBytes(path), after);
        QCOMPARE(QFileInfo::exists(path), !after.isEmpty());
        if (backupBlocked)
            return;
        QCOMPARE(TvTest::readFileBytes(path + QStringLiteral(".bak")), QByteArray("damaged"));

        // The same damage again is replaced but not told twice.
        QVERIFY(TvTest::writeTextFile(path, "damaged"));
        QCOMPARE(replaceDamagedUserFile(path), QString());
        QCOMPARE(TvTest::readFileBytes(path), after);
    }
};

TV_TEST_MAIN(TstUserDataFile)
#include "tst_userdatafile.moc"
