#include "testkit.h"

#include "component/customconfig.h"

#include <QFile>
#include <QSettings>

using ORVIK::GLOBAL::openCustomConfig;

class TestCustomConfig : public QObject
{
    Q_OBJECT

private slots:
    void unreadableFileIsKeptBeforeItIsWritten();
    void readableFileIsNotCopied();
    void valuesAreUtf8();
};

void TestCustomConfig::unreadableFileIsKeptBeforeItIsWritten()
{
    // A file no earlier open in this process has parsed. No default is
    // installed beside this test, so the store starts anew.
    QFile::remove("customconfig.ini.bak");
    const QByteArray broken = "[camera_basic\nExposure=true\n[toolbar]\norder=\"0:1:0:0\"\n";
    {
        QFile out("customconfig.ini");
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(broken);
    }
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("customconfig.ini could not be read; it was kept as "
                                            ".*customconfig.ini.bak and starts anew"));
    {
        std::unique_ptr<QSettings> store = openCustomConfig();
        QCOMPARE(store->status(), QSettings::NoError);
        QVERIFY(!store->contains("camera_basic/Exposure"));
        store->setValue("toolbar/order", "0:1:0:0");
    }
    QFile copy("customconfig.ini.bak");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), broken);
    QCOMPARE(openCustomConfig()->value("toolbar/order").toString(), QString("0:1:0:0"));
    QCOMPARE(openCustomConfig()->status(), QSettings::NoError);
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
    QVERIFY(file.readAll().contains(QString::fromUtf8("显微镜 µm").toUtf8()));
    QCOMPARE(openCustomConfig()->value("UIDisplay/name").toString(),
             QString::fromUtf8("显微镜 µm"));
}

TV_TEST_MAIN(TestCustomConfig)
#include "tst_customconfig.moc"
