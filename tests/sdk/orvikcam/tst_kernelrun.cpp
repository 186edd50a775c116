/*
 * Runs the kernelrun program through the shell, one command line per data row, and checks the exit
 * code and the exact text on standard output. Rows that expect code 2 hold bad arguments and
 * expect no output.
 */
#include "testkit.h"

#include <QProcess>

class TstKernelrun : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
};

void TstKernelrun::commands_data()
{
    QTest::addColumn<QString>("command"); // shell text; "kernelrun" is replaced by the program's path
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::newRow("tone contrast") << "kernelrun tone --bits 8 --contrast 100 | sed -n '1p;256p'" << 0 << "0\n205\n";
    QTest::newRow("tone 12-bit size") << "kernelrun tone --bits 12 | wc -l" << 0 << "4096\n";
    // Corners are given in ten-millionths of the frame: 0.4 * 1920 = 768 and 0.6 * 1080 = 648. The
    // full-scale corner of the next row stops at the last pixel, 1919 and 1079.
    QTest::newRow("rect") << "kernelrun rect --w 1920 --h 1080 4000000 4000000 6000000 6000000" << 0
                          << "768 432 1152 648\n";
    QTest::newRow("rect far edge") << "kernelrun rect --w 1920 --h 1080 0 0 10000000 10000000" << 0
                                   << "0 0 1919 1079\n";
    // A quarter turn makes the 5 x 2 image 2 wide, so a row has 2 * 3 = 6 bytes, padded to 8.
    QTest::newRow("rotate stride") << "kernelrun rotate --w 5 --h 2 --p 3 --quarter --stride" << 0 << "8\n";
    QTest::newRow("rotate half") << "kernelrun rotate --w 3 --h 1 --p 1 --half" << 0 << "2 1 0\n";
    QTest::newRow("bits out of range") << "kernelrun tone --bits 17 2>/dev/null" << 2 << "";
    QTest::newRow("bad number") << "kernelrun rect --w 19x0 --h 1 1 2 3 4 2>/dev/null" << 2 << "";
    QTest::newRow("missing corners") << "kernelrun rect --w 10 --h 10 1 2 2>/dev/null" << 2 << "";
    QTest::newRow("flat-field cap 12 bits") << "kernelrun flatfield --bits 12 --cap" << 0 << "1048575\n";
    QTest::newRow("flat-field cap 8 bits") << "kernelrun flatfield --bits 8 --cap" << 0 << "16777215\n";
    QTest::newRow("usm k of 511") << "kernelrun usm --level 511 --k" << 0 << "654\n";
    QTest::newRow("usm k of 1") << "kernelrun usm --level 1 --k" << 0 << "1\n";
    QTest::newRow("blur first column") << "kernelrun blurcol --n 3 --o0 10 --o1 40" << 0 << "20\n";
    QTest::newRow("blur even size") << "kernelrun blurcol --n 4 --o0 10 --o1 40 2>/dev/null" << 2 << "";
    QTest::newRow("unknown command") << "kernelrun blur 2>/dev/null" << 2 << "";
}

void TstKernelrun::commands()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // The single quotes keep a path with spaces in one piece. Since every occurrence is replaced,
    // a command must not use the word for anything else. In a pipeline the shell reports the last
    // command's exit code, not kernelrun's.
    command.replace(QStringLiteral("kernelrun"), QStringLiteral("'" KERNELRUN_PATH "'"));
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    QVERIFY(sh.waitForFinished(60000));
    QCOMPARE(sh.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), output);
}

TV_TEST_MAIN(TstKernelrun)
#include "tst_kernelrun.moc"
