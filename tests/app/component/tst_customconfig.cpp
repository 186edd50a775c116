/*
 * Exercises openCustomConfig() on customconfig.ini in the current directory. An INI file that
 * cannot be read must be copied to customconfig.ini.bak before new values reach it, a readable one
 * must leave no copy, and text must land on disk as UTF-8. The tests share these two relative file
 * names, so those that check for the copy delete an old one first.
 */
#include "testkit.h"

#include "component/customconfig.h"
#include "fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

using ORVIK::GLOBAL::openCustomConfig;

class TestCustomConfig : public QObject
{
    Q_OBJECT

private slots:
    void unreadableFileIsKeptBeforeItIsWritten_data();
    void unreadableFileIsKeptBeforeItIsWritten();
    void readableFileIsNotCopied();
    void valuesAreUtf8();
};

void TestCustomConfig::unreadableFileIsKeptBeforeItIsWritten_data()
{
    TvTest::addCorruptIniRows();
    // The first header lacks its closing bracket, yet [camera] after it still parses, so
    // name_number must read 7 although the file counts as unreadable.
    QTest::newRow("broken section header")
        << QByteArray("[camera_basic\nExposure=true\n[camera]\nname_number=7\n") << true
        << QStringLiteral("camera/name_number");
}

void TestCustomConfig::unreadableFileIsKeptBeforeItIsWritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unreadable);
    QFETCH(QString, kept);
    QFile::remove("customconfig.ini.bak");
    QVERIFY(TvTest::writeTextFile("customconfig.ini", bytes));
    if (unreadable) {
        // Keys that still read stay; no default is installed beside this test.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("customconfig.ini could not be read; it was kept as .* starts anew"));
    }
    {
        // The block destroys the store, which makes QSettings write its changes before the file is
        // opened again below.
        std::unique_ptr<QSettings> store = openCustomConfig();
        if (!kept.isEmpty())
            QCOMPARE(store->value(kept).toInt(), 7);
        store->setValue("toolbar/order", "0:1:0:0");
    }
    // The second open finds the copy kept and says nothing more.
    QCOMPARE(openCustomConfig()->value("toolbar/order").toString(), QStringLiteral("0:1:0:0"));
    QCOMPARE(QFile::exists("customconfig.ini.bak"), unreadable);
    if (unreadable)
        QCOMPARE(TvTest::readFileBytes("customconfig.ini.bak"), bytes);
}

void TestCustomConfig::readableFileIsNotCopied()
{
    QFile::remove("customconfig.ini.bak");
    openCustomConfig()->setValue("camera_basic/Exposure", true);
    QCOMPARE(openCustomConfig()->status(), QSettings::NoError);
    QVERIFY(!QFile::exists("customconfig.ini.bak"));
    QCOMPARE(openCustomConfig()->fileName(), QFileInfo("customconfig.ini").absoluteFilePath());
}

void TestCustomConfig::valuesAreUtf8()
{
    openCustomConfig()->setValue("UIDisplay/name", QString::fromUtf8("显微镜 µm"));
    QFile file("customconfig.ini");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Looks at the raw bytes, since a value written in escaped form would also survive the round
    // trip through QSettings.
    QVERIFY(file.readAll().contains(QString::fromUtf8("显微镜 µm").toUtf8()));
    QCOMPARE(openCustomConfig()->value("UIDisplay/name").toString(),
             QString::fromUtf8("显微镜 µm"));
}

TV_TEST_MAIN(TestCustomConfig)
#include "tst_customconfig.moc"
