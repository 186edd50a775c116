/*
 * Runs the command-line program with a list of guide-port operations and checks two things: the
 * result printed for each operation, and the reports that reached the simulated adapter. The
 * adapter is set up through environment variables, because it lives in the child process and not
 * in this one. The child logs its reports to a file, which is read after it has exited.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The guide-port exports through the C program, against a simulated adapter
// that the program's own process plugs from its environment.
class TestSt4Exports : public QObject
{
    Q_OBJECT

private slots:
    // Results hold one number per operation, in order. In a report the second byte is 82 hex plus
    // the direction, and the duration follows low byte first: g:3:300 gives 85, then 2C 01, as 300
    // is 012C hex.
    void guidePort_data()
    {
        QTest::addColumn<QString>("adapter"); // TV_SIM_ST4; "-" none
        QTest::addColumn<QString>("hide");    // TV_SIM_HID_HIDE
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QString>("results");
        QTest::addColumn<QStringList>("reports");

        const QString caps = "\\\\?\\USB#VID_10C4&PID_82CD#7&2&0&0000#{05476310-0000-0000-0000-000000000000}";
        QTest::newRow("connect, again, close")
            << "" << "" << QStringList({"c1", "c1", "c0", "g:0:1000", "s"}) << "1 1 1 0 0" << QStringList();
        // 70000 does not fit in 16 bits and is expected to saturate at FF FF, not wrap. A zero
        // duration still sends a report, and the s after it reads 0.
        QTest::newRow("pulses")
            << "" << "" << QStringList({"c1", "s", "g:0:1000", "s", "g:3:300", "g:1:70000", "g:0:0", "s"})
            << "1 0 1 1 1 1 1 0" << QStringList({"03 82 E8 03", "03 85 2C 01", "03 83 FF FF", "03 82 00 00"});
        QTest::newRow("capitals path") << caps << "" << QStringList({"c1", "g:2:5"}) << "1 1"
                                       << QStringList({"03 84 05 00"});
        // The pulse itself still succeeds and is logged; only the s that follows reads 0.
        QTest::newRow("input request fails")
            << ";inputfails" << "" << QStringList({"c1", "g:0:1000", "s"}) << "1 1 0" << QStringList({"03 82 E8 03"});
        QTest::newRow("will not open") << ";openfails" << "" << QStringList({"c1", "g:0:10", "s"}) << "0 0 0"
                                       << QStringList();
        QTest::newRow("hid.dll without HidD_GetInputReport")
            << "" << "HidD_GetInputReport" << QStringList({"c1", "g:0:10", "s"}) << "0 0 0" << QStringList();
        QTest::newRow("no adapter") << "-" << "" << QStringList({"c1", "g:0:10", "s", "c0"}) << "0 0 0 1"
                                    << QStringList();
    }
    void guidePort()
    {
        QFETCH(QString, adapter);
        QFETCH(QString, hide);
        QFETCH(QStringList, ops);
        QFETCH(QString, results);
        QFETCH(QStringList, reports);
        // A new directory for each row keeps the reports of one row out of the next.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString log = dir.filePath("reports.txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_SIMULATED_DEVICES", "1");
        env.insert("TV_SIM_ORVIKCAM", "0"); // no camera: the adapter alone
        if (adapter != "-")
            env.insert("TV_SIM_ST4", adapter);
        env.insert("TV_SIM_ST4_LOG", log);
        if (!hide.isEmpty())
            env.insert("TV_SIM_HID_HIDE", hide);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ORVIKCAM_CLI, QStringList({"st4"}) + ops);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), results);
        QFile f(log);
        // If the log cannot be opened the list stays empty, which is what rows without reports
        // expect.
        QStringList sent;
        if (f.open(QIODevice::ReadOnly))
            sent = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(sent, reports);
    }
};

QTEST_GUILESS_MAIN(TestSt4Exports)
#include "tst_st4exports.moc"
