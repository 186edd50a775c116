// The zr-fx3 tool: a sealed command block, enumeration, a transaction, and
// whole streams from the simulated camera whose delivered frames carry the
// simulator's CRC-32s.
#include "testkit.h"

#include <cstdio>

#include <QProcess>

class TestZrFx3Tool : public QObject
{
    Q_OBJECT

    static QByteArray run(const QStringList &args, int *exitCode = nullptr)
    {
        // The exit code is written only after the tool has finished. On a timeout of 600000 ms,
        // ten minutes, the result is empty and *exitCode keeps the caller's value, which is why
        // callers preset it to -1.
        QProcess tool;
        tool.start(ZR_FX3, args);
        if (!tool.waitForFinished(600000))
            return QByteArray();
        if (exitCode)
            *exitCode = tool.exitCode();
        return tool.readAllStandardOutput();
    }

private slots:
    void cmdblock()
    {
        const QByteArray block = run({"cmdblock", "0", "01"});
        QCOMPARE(block.size(), 1023);
        // Offsets 1021 and 1022 are the last two bytes of the block.
        QCOMPARE(block.mid(1021, 2).toHex(), QByteArray("f75f"));
    }

    void enumerate()
    {
        const QList<QByteArray> lines = run({"enum", "--sim", "cameras=2,user=abc"}).split('\n');
        // Two camera lines and the count line make three. The split gives one more, empty element
        // when the output ends in a newline, so the size is only a lower bound.
        QVERIFY(lines.size() >= 3);
        QVERIFY(lines[0].startsWith("0 serial=00ABCDEF.00000123-abc vendor=Tessaview"));
        QVERIFY(lines[0].contains("usb3=1"));
        QVERIFY(lines[1].startsWith("1 serial=00ABCDEF.00000123-abc"));
        QCOMPARE(lines[2], QByteArray("count=2"));
    }

    void transact()
    {
        int exitCode = -1;
        QList<QByteArray> lines = run({"transact", "0", "01"}, &exitCode).split('\n');
        QCOMPARE(exitCode, 0);
        QCOMPARE(lines.value(0), QByteArray("status=0"));
        // The 16 hex digits are two little-endian words: efcdab00 is 0x00ABCDEF and 23010000 is
        // 0x00000123, the pair enumerate() sees as serial 00ABCDEF.00000123.
        QCOMPARE(lines.value(1).mid(10, 16), QByteArray("efcdab0023010000")); // the DSN at answer bytes 5-12
        // With a silent camera the failure must show twice, in the status line and as exit code 1.
        lines = run({"transact", "0", "01", "--sim", "silent"}, &exitCode).split('\n');
        QCOMPARE(exitCode, 1);
        QCOMPARE(lines.value(0), QByteArray("status=8194"));
    }

    void grab_data()
    {
        QTest::addColumn<QString>("knobs");
        QTest::addColumn<QByteArray>("counts"); // empty: some incomplete
        QTest::newRow("whole") << "size=640x480,frames=20" << QByteArray("complete=20 incomplete=0");
        QTest::newRow("lose-trailer-every-5") << "size=640x480,frames=20,lose-trailer-every=5" << QByteArray();
    }

    void grab()
    {
        QFETCH(QString, knobs);
        QFETCH(QByteArray, counts);
        int exitCode = -1;
        const QList<QByteArray> lines = run({"grab", "--sim", knobs}, &exitCode).split('\n');
        QCOMPARE(exitCode, 0);
        QVERIFY(lines.size() > 2);
        // A receive thread starved past its transfer wait (a loaded machine)
        // resets the port and loses the frames in flight: at most two a reset.
        int recoveries = -1;
        for (const QByteArray &line : lines) {
            if (line.startsWith("recoveries="))
                recoveries = line.mid(11).toInt();
        }
        QVERIFY(recoveries >= 0);
        if (!counts.isEmpty() && recoveries > 0) {
            unsigned complete = 0, incomplete = 0;
            // After a recovery the exact counts no longer hold, so they are bounded instead. With
            // one recovery up to 2 frames may be incomplete and at least 18 of the 20 must be
            // complete.
            QCOMPARE(std::sscanf(lines.first().constData(), "complete=%u incomplete=%u", &complete, &incomplete), 2);
            QVERIFY2(incomplete <= 2u * unsigned(recoveries) && complete + 2u * unsigned(recoveries) >= 20u,
                     lines.first().constData());
        } else if (!counts.isEmpty())
            QCOMPARE(lines.first(), counts);
        else
            QVERIFY(!lines.first().endsWith("incomplete=0"));
        // This holds for both rows: a frame that lost its trailer counts as incomplete, not as a
        // mismatch.
        QVERIFY(lines.contains("mismatch=0"));
    }
};

TV_TEST_MAIN(TestZrFx3Tool)
#include "tst_zr_fx3tool.moc"
