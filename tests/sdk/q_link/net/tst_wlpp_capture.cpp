// A captured session, decoded by the independent decoder: tshark on lo
// (capture filter on the camera's port) inside the kit's private network
// namespace, qlua-run against wlpp-fakecam, then wlpp_decode.py --pcap.
// Skips when tshark or the capture rights are missing.

#include "peerprocess.h"
#include "qlinktestsupport.h"
#include "testkit.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>

namespace {

// Inside the private namespace nothing else listens: a fixed port serves
// the capture filter.
const quint16 kCameraPort = 47020;

} // namespace

// The order matters: the capture runs before the camera and the client start and stops after both
// have finished, and only then is the file decoded. A missing tool or right skips the test, while
// a failure in the session itself fails it.
class TestWlppCapture : public QObject
{
    Q_OBJECT

private slots:
    void capturedSession()
    {
        if (qgetenv("TV_NETNS_RUN") != "1")
            QSKIP("runs only inside tests/kit/netns-run");
        const QString tshark = QStandardPaths::findExecutable("tshark");
        if (tshark.isEmpty())
            QSKIP("no tshark");
        // The directory and the capture file in it are removed when the test returns, on failure
        // too.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pcap = dir.filePath("session.pcap");

        QProcess capture;
        QString said;
        if (!QlinkTest::startCapture(capture, tshark, QStringLiteral("tcp port %1").arg(kCameraPort), pcap, &said))
            QSKIP(qPrintable(QStringLiteral("tshark cannot capture on lo: ") + said));

        TvTest::PeerProcess camera;
        QString why;
        // These options determine the expected frames below: a keep-alive, a text of 30 bytes, and
        // a media frame with 64 data bytes and sub code 65.
        QVERIFY2(camera.start(QStringLiteral(TV_WLPP_FAKECAM),
                              {"--port", QString::number(kCameraPort), "--keepalive", "--text-size", "30", "--media",
                               "64", "--sub-code", "65", "--close-after", "1"},
                              &why),
                 qPrintable(why));
        QProcess lua;
        // The script receives the argument as 47020,0,hello.
        lua.start(QStringLiteral(TV_QLUA_RUN), {"--root", QStringLiteral(TV_QLINK_TEST_DIR "/lua"), "--net", "--arg",
                                                QStringLiteral("%1,0,hello").arg(kCameraPort), "session"});
        QVERIFY(lua.waitForFinished(120000));
        QCOMPARE(lua.exitCode(), 0);
        QVERIFY(camera.closeInput());
        QVERIFY(QlinkTest::stopCapture(capture));

        QProcess decode;
        decode.start("python3", {QStringLiteral(TV_QLINK_TEST_DIR "/wlpp_decode.py"), "--pcap", pcap});
        QVERIFY(decode.waitForFinished(60000));
        QCOMPARE(decode.exitCode(), 0);
        const QString cameraSide = QStringLiteral("127.0.0.1:%1>").arg(kCameraPort);
        QStringList fromCamera;
        QStringList toCamera;
        // The decoder prints one JSON object per line; the final newline leaves an empty last
        // piece, which is skipped.
        for (const QByteArray &line : decode.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject frame = QJsonDocument::fromJson(line).object();
            QVERIFY2(!frame.contains("truncated"), line.constData());
            // The bytes 5f 5a fa on the wire, read with the low byte first.
            QCOMPARE(frame.value("magic").toInt(), 0xFA5A5F);
            QCOMPARE(frame.value("version").toInt(), 1);
            // Each frame becomes type:length, followed by the text or by the sub code and data
            // length. For example 1:96:65:64 is a media frame of 96 body bytes: a 32-byte media
            // header and 64 of data.
            QString shown = QString::number(frame.value("type").toInt()) + ":" +
                            QString::number(frame.value("length").toInt());
            if (frame.contains("text"))
                shown += ":" + frame.value("text").toString();
            if (frame.contains("subcode"))
                shown += QStringLiteral(":%1:%2").arg(frame.value("subcode").toInt()).arg(frame.value("data_length").toInt());
            (frame.value("stream").toString().startsWith(cameraSide) ? fromCamera : toCamera).append(shown);
        }
        // The order is checked within each direction only, not between them. The lengths add up:
        // the pad text is 8 + 20 + 2 = 30 bytes, and the reply to hello is 26.
        QCOMPARE(fromCamera, QStringList({"14:0", "2:30:{\"pad\":\"xxxxxxxxxxxxxxxxxxxx\"}", "1:96:65:64",
                                          "2:26:{\"cmd\":\"hello\",\"result\":0}"}));
        QCOMPARE(toCamera, QStringList({"2:15:{\"cmd\":\"hello\"}"}));
    }
};

TV_TEST_MAIN(TestWlppCapture)
#include "tst_wlpp_capture.moc"
