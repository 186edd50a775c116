// Frames written by the SDK's codec (wlpp-dump) against the bytes the frame
// tables give, and read back by the independent decoder wlpp_decode.py.

#include "testkit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// A failed start, a timeout or a nonzero exit all give an empty array, so the caller's byte
// comparison fails instead of running on partial output.
QByteArray runDump(const QStringList &arguments)
{
    QProcess dump;
    dump.start(QStringLiteral(TV_WLPP_DUMP), arguments);
    if (!dump.waitForFinished(60000) || dump.exitCode() != 0)
        return QByteArray();
    return dump.readAllStandardOutput();
}

QJsonObject decodeOne(const QByteArray &bytes)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(TV_QLINK_TEST_DIR "/wlpp_decode.py")});
    python.write(bytes);
    // Closing the channel after the write gives the decoder its end of input once the bytes are
    // delivered.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QJsonObject();
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    // Anything but exactly one line yields an empty object, whose numbers read as 0, so the magic
    // check in frames() fails.
    return lines.size() == 1 ? QJsonDocument::fromJson(lines.first()).object() : QJsonObject();
}

} // namespace

class TestWlppTools : public QObject
{
    Q_OBJECT

private slots:
    void frames_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("sub");
        QTest::addColumn<QString>("text");
        // After 5f5afa01 come the body length in three bytes, low byte first (020000), the type
        // (02), two zero bytes, the sub-protocol (0000) and the body 7b7d.
        QTest::newRow("text") << QStringList{"--text", "{}"} << QByteArray("5f5afa0102000002000000007b7d") << 2 << 0
                              << "{}";
        QTest::newRow("keep-alive upgrade") << QStringList{"--keepalive", "--sub", "1"}
                                            << QByteArray("5f5afa010000000e00000100") << 14 << 1 << QString();
        // The space is stripped before use; the body is the counting pattern 00 01 02.
        QTest::newRow("media") << QStringList{"--media", "3"} << QByteArray("5f5afa0103000001000000000001 02").replace(" ", "")
                               << 1 << 0 << QString();
    }

    void frames()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, hex);
        QFETCH(int, type);
        QFETCH(int, sub);
        QFETCH(QString, text);
        const QByteArray bytes = runDump(arguments);
        QCOMPARE(bytes.toHex(), hex);
        const QJsonObject frame = decodeOne(bytes);
        QCOMPARE(frame.value("magic").toInt(), 0xFA5A5F);
        QCOMPARE(frame.value("version").toInt(), 1);
        QCOMPARE(frame.value("kind").toInt(), 0);
        QCOMPARE(frame.value("type").toInt(), type);
        QCOMPARE(frame.value("sub").toInt(), sub);
        // The header takes 12 bytes: the text row's 14 bytes leave a length of 2.
        QCOMPARE(frame.value("length").toInt(), bytes.size() - 12);
        QCOMPARE(frame.value("text").toString(), text);
    }

    void refusedArguments()
    {
        QProcess dump;
        // 16777216 is 2^24, one more than a three-byte length can hold. Exit code 2 sets a refused
        // argument apart from a failed build, which gives 1.
        dump.start(QStringLiteral(TV_WLPP_DUMP), {"--media", "16777216"});
        QVERIFY(dump.waitForFinished(60000));
        QCOMPARE(dump.exitCode(), 2);
        QVERIFY(dump.readAllStandardOutput().isEmpty());
    }
};

TV_TEST_MAIN(TestWlppTools)
#include "tst_wlpp_tools.moc"
