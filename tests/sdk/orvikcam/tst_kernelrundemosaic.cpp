/*
 * Checks the demosaic command of kernelrun from outside, as a process. One group of rows runs
 * shell commands and compares exit code and output, among them byte comparisons of VNG with --ipp
 * 1 and --ipp 0. The other runs AHD under valgrind, so that a read of uninitialised memory fails
 * the test.
 */
#include "testkit.h"

#include <QProcess>
#include <QStandardPaths>

class TstKernelrunDemosaic : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void firstAhdFrameHasNoUninitialisedRead_data();
    void firstAhdFrameHasNoUninitialisedRead();
};

void TstKernelrunDemosaic::commands_data()
{
    QTest::addColumn<QString>("command"); // shell text; "kernelrun" is replaced by the program's path
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::newRow("hue transit") << "kernelrun demosaic --method 2 --ht 1000,40000,60000,0,60000" << 0 << "39661\n";
    const QString vng = QStringLiteral("kernelrun demosaic --method 1 --rand --w 640 --h 480 --order bgr");
    // cmp prints nothing and succeeds when both streams are equal, so "same" appears only for
    // identical bytes. arg() fills in both places marked %1.
    QTest::newRow("vng library equals own") << QStringLiteral("%1 --ipp 1 | cmp - <(%1 --ipp 0) && echo same").arg(vng)
                                            << 0 << "same\n";
    for (const char *args : {"--bits 16 --p 4 --topdown 0 --code 0 --order rgb", "--bits 12 --p 3 --code 3",
                             "--bits 8 --p 4 --topdown 0 --code 2", "--bits 10 --p 3 --topdown 0 --code 1 --order rgb"})
        QTest::newRow(args) << QStringLiteral("a='kernelrun demosaic --method 1 --rand --w 67 --h 41 %1'; "
                                              "$a --ipp 1 | cmp - <($a --ipp 0) && echo same")
                                   .arg(QString::fromLatin1(args))
                            << 0 << "same\n";
    // A row is 5 * 3 samples of two bytes, 30 bytes padded to 32, and four rows make 128.
    QTest::newRow("output size") << "kernelrun demosaic --method 3 --rand --w 5 --h 4 --p 3 --bits 12 | wc -c" << 0
                                 << "128\n";
    QTest::newRow("bad ht") << "kernelrun demosaic --method 2 --ht 1,2,3 2>/dev/null" << 2 << "";
    QTest::newRow("bad depth") << "kernelrun demosaic --method 1 --bits 9 --w 8 --h 8 --rand 2>/dev/null" << 2 << "";
    // An 8 x 8 frame needs 64 samples, so ten bytes must end in an error and not in a partly
    // filled frame.
    QTest::newRow("short input") << "head -c 10 /dev/zero | kernelrun demosaic --method 1 --w 8 --h 8 2>/dev/null"
                                 << 2 << "";
}

void TstKernelrunDemosaic::commands()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    command.replace(QStringLiteral("kernelrun"), QStringLiteral("'" KERNELRUN_PATH "'"));
    QProcess sh;
    // The <( ) in the comparison rows is a bash feature that a plain /bin/sh need not have.
    sh.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    QVERIFY(sh.waitForFinished(120000));
    QCOMPARE(sh.exitCode(), exitCode);
    // Trimming both sides lets the blanks that some versions of wc print before a number pass.
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()).trimmed(), output.trimmed());
}

void TstKernelrunDemosaic::firstAhdFrameHasNoUninitialisedRead_data()
{
    QTest::addColumn<QString>("args");
    QTest::newRow("own-8") << "--ipp 0 --bits 8 --p 3";
    QTest::newRow("own-16-p4-bottomup") << "--ipp 0 --bits 12 --p 4 --topdown 0";
    QTest::newRow("library-16-p4") << "--ipp 1 --bits 10 --p 4";
}

// Fresh scratch images are not cleared; the ring fill keeps every read defined.
void TstKernelrunDemosaic::firstAhdFrameHasNoUninitialisedRead()
{
    QFETCH(QString, args);
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    if (valgrind.isEmpty())
        QSKIP("valgrind is not installed");
    // These variables are taken as the sign of a sanitizer build.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS") || qEnvironmentVariableIsSet("LSAN_OPTIONS"))
        QSKIP("valgrind does not run sanitizer builds");
    QProcess vg;
    vg.setStandardOutputFile(QProcess::nullDevice());
    // Without --error-exitcode valgrind would return the program's own exit code, and its findings
    // would go unnoticed. With --quiet standard error is left for reports, which the final check
    // prints.
    QStringList argv{QStringLiteral("--error-exitcode=1"), QStringLiteral("--quiet"), QStringLiteral(KERNELRUN_PATH),
                     QStringLiteral("demosaic"), QStringLiteral("--method"), QStringLiteral("3"),
                     QStringLiteral("--rand"), QStringLiteral("--w"), QStringLiteral("37"), QStringLiteral("--h"),
                     QStringLiteral("23")};
    argv += args.split(' ');
    vg.start(valgrind, argv);
    QVERIFY(vg.waitForFinished(240000));
    // After a crash the exit code means nothing, so the exit status is tested first.
    QVERIFY2(vg.exitStatus() == QProcess::NormalExit && vg.exitCode() == 0, vg.readAllStandardError().constData());
}

TV_TEST_MAIN(TstKernelrunDemosaic)
#include "tst_kernelrundemosaic.moc"
