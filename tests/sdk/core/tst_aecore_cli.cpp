// aecore-cli over libcore.so: the route, the GBK range messages, raw statistics.
#include "testkit.h"

#include <QProcess>

namespace {

// Returns standard output only. If the program does not start or finish in time, the text
// "timeout" comes back and exitCode is left alone, so callers preset it to -1.
QByteArray runCli(const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(AECORE_CLI), args);
    if (!p.waitForFinished(30000))
        return QByteArray("timeout");
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

// Converts through the external iconv program. A failure returns a fixed text, which then shows up
// in the caller's comparison.
QString fromGbk(const QByteArray &bytes)
{
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("GBK"), QStringLiteral("-t"),
                                          QStringLiteral("UTF-8")});
    iconv.write(bytes);
    // iconv reads until end of input, so without closing the channel it would keep waiting and the
    // call below would time out.
    iconv.closeWriteChannel();
    if (!iconv.waitForFinished(30000) || iconv.exitCode() != 0)
        return QStringLiteral("iconv failed");
    return QString::fromUtf8(iconv.readAllStandardOutput());
}

} // namespace

class TestAeCoreCli : public QObject
{
    Q_OBJECT

private slots:
    void route()
    {
        int code = -1;
        const QByteArray out = runCli({QStringLiteral("route")}, &code);
        QCOMPARE(code, 0);
        // The knot indexes rise along the route, and the last one, 463, is the final entry of the
        // 464. No -1 appears, so every knot was found.
        QCOMPARE(out, QByteArray("len=464 last=10500.000000\n"
                                 "knots=242,306,340,359,374,404,423,438,452,463\n"
                                 "weights_sum=116103\n"));
    }

    // The refused values lie just outside their ranges: 0 where the value must be positive, 101
    // against a maximum of 100, 17 against 16. The last row checks that an accepted value prints
    // nothing but its rc line.
    void rangeMessages_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("target-0") << "1" << "0" << QStringLiteral("ISPAE:iTargetLuma 应当大于 0 ISPAeSetConfig 496\nrc=-13\n");
        QTest::newRow("skip-0") << "2" << "0" << QStringLiteral("ISPAE:iSkipFrameNum 应当大于 0 ISPAeSetConfig 522\nrc=-13\n");
        QTest::newRow("maxtime-101") << "3" << "101" << QStringLiteral("ISPAE:iMaxExpTime 应当[0.012, 100] ISPAeSetConfig 532\nrc=-13\n");
        QTest::newRow("maxgain-17") << "4" << "17" << QStringLiteral("ISPAE:iMaxGain 应当[1, 16] ISPAeSetConfig 546\nrc=-13\n");
        QTest::newRow("in-range-is-quiet") << "1" << "50" << QStringLiteral("rc=0\n");
    }

    void rangeMessages()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, message);
        // The exit code is not requested, because config returns 0 even when the core refuses the
        // value.
        const QByteArray out = runCli({QStringLiteral("config"), type, value});
        QCOMPARE(fromGbk(out), message);
    }

    void rawStats_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("uniform-2048-12bit")
            << QStringList{"--uniform", "2048", "--bits", "12", "--size", "64x64"}
            << QByteArray("cell=127 over=0 bin8=348309\n") << 0;
        // Width 63 passes the tool's own range check, so the rc=-1 comes from orvikAeStatistic.
        QTest::newRow("63x64") << QStringList{"--uniform", "2048", "--bits", "12", "--size", "63x64"}
                               << QByteArray("rc=-1\n") << 1;
        // The sample value is 20 here because 2048 would not fit in 7 bits; this way the bit depth
        // is the only thing out of line.
        QTest::newRow("bit-depth-7") << QStringList{"--uniform", "20", "--bits", "7", "--size", "64x64"}
                                     << QByteArray("rc=-1\n") << 1;
    }

    void rawStats()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        int code = -1;
        // runCli fills code while the comparison is evaluated, so the exit code must be checked
        // afterwards.
        QCOMPARE(runCli(QStringList{QStringLiteral("rawstats")} + args, &code), output);
        QCOMPARE(code, exitCode);
    }
};

TV_TEST_MAIN(TestAeCoreCli)
#include "tst_aecore_cli.moc"
