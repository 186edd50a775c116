#include "testkit.h"

#include <QProcess>
#include <QTemporaryDir>

// The library's exports through a C program that knows only ZrCamera.h:
// argument and file checks before anything is sent, the not-started client,
// progress records; and a dynamic symbol table without C++ names.

class TstZrCall : public QObject
{
    Q_OBJECT

private slots:
    void exports();
    void onlyCSymbols();
};

void TstZrCall::exports()
{
    QTemporaryDir dir;
    QFile firmware(dir.filePath("fw.bin"));
    QVERIFY(firmware.open(QIODevice::WriteOnly));
    firmware.write(QByteArray(1000, '\x5A'));
    firmware.close();
    QFile large(dir.filePath("large.bin"));
    QVERIFY(large.open(QIODevice::WriteOnly));
    large.write(QByteArray(1019905, '\x5A'));
    large.close();
    QProcess call;
    call.start(ZRCALL, {firmware.fileName(), large.fileName()});
    QVERIFY(call.waitForFinished(60000));
    QCOMPARE(call.exitCode(), 0);
    QFile golden(GOLDEN_DIR "/zrcall.golden");
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(call.readAllStandardOutput()), QString::fromUtf8(golden.readAll()));
}

void TstZrCall::onlyCSymbols()
{
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", ZRCAMERA_LIBRARY});
    if (!nm.waitForStarted())
        QSKIP("nm is not installed");
    QVERIFY(nm.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &line : lines)
        names << line.section(' ', -1);
    for (const QString &name : names)
        QVERIFY2(!name.startsWith("_Z"), qPrintable(name));
    for (const char *name : {"ZR_CC_GIGEUpdateFirmware", "ZR_CC_ClearGIGEFirmware", "ZR_CC_GetFirmwarePercentage",
                             "ZR_CC_ForceIP", "ZR_CC_EnumDevices", "ZR_CC_SetSDKLogPath"})
        QVERIFY2(names.contains(name), name);
}

QTEST_APPLESS_MAIN(TstZrCall)
#include "tst_zrcall.moc"
