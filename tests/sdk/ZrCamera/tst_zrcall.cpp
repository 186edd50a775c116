#include "testkit.h"

#include "sharedsection.h"

#include <QProcess>
#include <QRegularExpression>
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TV_SIMULATED_DEVICES", "1");
    env.insert("TV_SIM_ZRFX3", "2");
    env.insert("TV_SIM_ZRFX3_HIGH_SPEED", "1");
    env.insert("TV_SIM_ZRFX3_EEPROM", GOLDEN_DIR "/zrcall_eeprom.json");
    env.insert("TV_IMAGESHOW_DIR", dir.path());
    env.insert("TV_ZR_SHARE_MEMORY", "/tv-zrcall-" + QString::number(QCoreApplication::applicationPid()));
    call.setProcessEnvironment(env);
    call.start(ZRCALL, {firmware.fileName(), large.fileName(), dir.path()});
    QVERIFY(call.waitForFinished(60000));
    QCOMPARE(call.exitCode(), 0);
    QFile golden(GOLDEN_DIR "/zrcall.golden");
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(call.readAllStandardOutput()), QString::fromUtf8(golden.readAll()));
    Win::SharedSection::unlink(env.value("TV_ZR_SHARE_MEMORY").toStdString());

    // The log: one Create Handle End (the unknown GigE record; kind 0 matches
    // nothing and logs it too), the handle's lines, the Info line.
    const QByteArray log = TvTest::readFile(dir.filePath("SDK_00.log"));
    QVERIFY(log.startsWith("Info\t"));
    QVERIFY(log.contains("\tDescription:Get SDK Version\tSolution:NULL\n\n"));
    // The stream part adds one handle of its own.
    QCOMPARE(log.count("Description:Create Handle Start\t"), 6 + 1);
    QCOMPARE(log.count("Description:Create Handle End\t"), 2);
    QCOMPARE(log.count("Description:Destroy Handle End\t"), 1 + 1);
    QCOMPARE(log.count("Description:Open Device End\t"), 1);
    QCOMPARE(log.count("Description:Get Int Value End:Width:640\t"), 2); // the caller's and the start's
    QCOMPARE(log.count("Description:Start Grabbing End\t"), 1);
    QCOMPARE(log.count("Description:Close Device End\t"), 1);
    QCOMPARE(log.count("Description:Get Device Info End\t"), 1);
    QCOMPARE(log.count("Description:Save Img\t"), 4);
    // The display library saw modes 0 and 5, nothing for type 0.
    QCOMPARE(TvTest::readFile(dir.filePath("frame-1.pgm")), QByteArray("P5\n2 1\n255\n\x04\x05"));
    QCOMPARE(TvTest::readFile(dir.filePath("frame-2.ppm")).left(11), QByteArray("P6\n2 1\n255\n"));
    QVERIFY(!QFile::exists(dir.filePath("frame-3.ppm")) && !QFile::exists(dir.filePath("frame-3.pgm")));
    QCOMPARE(QFileInfo(dir.filePath("a.bmp")).size(), 1086);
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
                             "ZR_CC_ForceIP", "ZR_CC_EnumDevices", "ZR_CC_SetSDKLogPath", "ZR_CC_GetSDKVersion",
                             "ZR_CC_EnumerateTls", "ZR_CC_CreateHandle", "ZR_CC_DestroyHandle",
                             "ZR_CC_GetDeviceInfo", "ZR_CC_EnumDevicesEx", "ZR_CC_IsDeviceAccessible",
                             "ZR_CC_SaveImageToFile", "ZR_CC_ImageFormatConvert", "ZR_CC_DisplayOneFrame",
                             "ZR_CC_GetImageBuffer", "ZR_GIGE_SetRetryGvcpTimes", "ZR_CC_ClearImageBuffer",
                             "ZR_CC_GIGE_SendData", "ZR_CC_GIGE_RecvData", "ZR_CC_GIGE_SendRecvData",
                             "ZR_GIGE_ForceIpEx", "ZR_CC_SetFrameRate", "ZR_CC_GetFPGATemp", "ZR_CC_ResetDevice",
                             "ZR_CC_WriteIIC", "ZR_CC_ReadIIC", "ZR_CC_WriteSPI", "ZR_CC_ReadSPI"})
        QVERIFY2(names.contains(name), name);
    // 54, the typed feature, open, stream, trigger, state callback and raw
    // command exports (28), the five that answer 65534 at once and the four
    // addressed GigE exports, the seven device service exports.
    QCOMPARE(names.filter(QRegularExpression("^ZR_")).size(), 54 + 28 + 5 + 4 + 7);
}

QTEST_APPLESS_MAIN(TstZrCall)
#include "tst_zrcall.moc"
