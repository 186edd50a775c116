/*
 * Tests the control protocol's building blocks directly, with no socket and no plug-in: building
 * command lines, scaling host values, parsing replies, judging stream addresses and cutting
 * received bytes into lines. Most tests take their cases from a data slot with the same name, and
 * no state passes from one row to the next. The blocks are called separately here; how they work
 * together over a connection is not covered. Where jq is installed, it confirms that the built
 * lines are valid, compact JSON.
 */
#include "plovercontrolpacket.h"
#include "ploverlinebuffer.h"
#include "testkit.h"

#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <limits>

using ORVIK::PLUGIN::PloverControlPacket;
using ORVIK::PLUGIN::PloverLineBuffer;
using Reply = PloverControlPacket::Reply;

// Lets QtTest keep the enum in a QVariant, which addColumn and QFETCH need. It has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Reply::Kind)

namespace {

// jq's answer to filter over input, or a null array when jq is missing.
QByteArray jq(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("jq"), arguments);
    if (!process.waitForStarted(5000))
        return QByteArray();
    process.write(input);
    // jq exits only at the end of its input, so the channel must be closed before waiting for it.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        // A jq that hangs is killed and gives the same null array as a missing one.
        process.kill();
        process.waitForFinished();
        return QByteArray();
    }
    // Not trimmed: with -c jq ends its output with a newline, which the callers append to the
    // expected text.
    return process.readAllStandardOutput();
}

} // namespace

class TestPloverControlPacket : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void passwordIsAJsonString_data();
    void passwordIsAJsonString();
    void cameraValue_data();
    void cameraValue();
    void replies_data();
    void replies();
    void playUrl_data();
    void playUrl();
    void playUrlFor();
    void lineBuffer_data();
    void lineBuffer();
};

void TestPloverControlPacket::lines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("getPlayUrl") << PloverControlPacket::getPlayUrl()
                                << QByteArray("{\"method\":\"getPlayUrl\",\"channelId\":1}\r\n");
    QTest::newRow("Apply") << PloverControlPacket::apply("86903")
                           << QByteArray("{\"method\":\"Apply\",\"passwd\":\"86903\"}\r\n");
    QTest::newRow("auto exposure on") << PloverControlPacket::setAutoExposure(true)
                                      << QByteArray("{\"method\":\"setAutoExposure\",\"value\":1}\r\n");
    QTest::newRow("auto exposure off") << PloverControlPacket::setAutoExposure(false)
                                       << QByteArray("{\"method\":\"setAutoExposure\",\"value\":0}\r\n");
    // 1024 * 100 / 255 is 401.57, cut to 401. The result is not limited to 100.
    QTest::newRow("integration 1024") << PloverControlPacket::setIntegrationTime(1024.0)
                                      << QByteArray("{\"method\":\"setIntegrationTime\",\"value\":401}\r\n");
    QTest::newRow("brightness 128") << PloverControlPacket::setBrightness(128)
                                    << QByteArray("{\"method\":\"setBrightness\",\"value\":50}\r\n");
    QTest::newRow("gain 255") << PloverControlPacket::setGain(255)
                              << QByteArray("{\"method\":\"setGain\",\"value\":100}\r\n");
    // A negative value keeps its sign instead of being raised to 0.
    QTest::newRow("gain -255") << PloverControlPacket::setGain(-255)
                               << QByteArray("{\"method\":\"setGain\",\"value\":-100}\r\n");
}

void TestPloverControlPacket::lines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(line, expected);
    // At most 251 bytes of JSON plus the two bytes of CR LF.
    QVERIFY(line.size() <= 251 + 2);
    // Compact: the line equals jq's compact form of itself.
    if (QStandardPaths::findExecutable("jq").isEmpty())
        QSKIP("jq is not installed");
    QCOMPARE(jq({"-c", "."}, line), line.left(line.size() - 2) + '\n');
}

void TestPloverControlPacket::passwordIsAJsonString_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("quote and backslash") << QString("a\"b\\");
    // A raw line feed would end the command early, so it has to be sent as an escape.
    QTest::newRow("control characters") << QString("x\ny\tz\x01");
    QTest::newRow("non-ASCII") << QString::fromUtf8("p\xc3\xa4ss\xe2\x82\xac");
    QTest::newRow("empty") << QString();
    // Pasted in without escaping, this text would close the string and add a second method member.
    // The passwd read back would then be empty and the comparison would fail.
    QTest::newRow("looks like a member") << QString("\",\"method\":\"x");
}

// Checks the Apply line for awkward passwords: it must stay one line with two members, and both Qt
// and jq must decode the original text.
void TestPloverControlPacket::passwordIsAJsonString()
{
    QFETCH(QString, password);
    const QByteArray line = PloverControlPacket::apply(password);
    QVERIFY(line.endsWith("\r\n"));
    QVERIFY(!line.left(line.size() - 2).contains('\n'));
    QVERIFY(line.startsWith("{\"method\":\"Apply\",\"passwd\":\""));
    // The CR LF counts as white space in JSON, so the line can be parsed without cutting it.
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    QCOMPARE(doc.object().value("passwd").toString(), password);
    QCOMPARE(doc.object().keys().size(), 2);
    if (QStandardPaths::findExecutable("jq").isEmpty())
        QSKIP("jq is not installed");
    QCOMPARE(QString::fromUtf8(jq({"-j", ".passwd"}, line)), password);
    QCOMPARE(jq({"-c", "."}, line), line.left(line.size() - 2) + '\n');
}

// The rule is host * 100 / 255, cut toward zero: 128 gives 50.2 and so 50, 1 gives 0.39 and so 0.
void TestPloverControlPacket::cameraValue_data()
{
    QTest::addColumn<double>("host");
    QTest::addColumn<int>("camera");
    QTest::newRow("255") << 255.0 << 100;
    QTest::newRow("128") << 128.0 << 50;
    QTest::newRow("1") << 1.0 << 0;
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("1024") << 1024.0 << 401;
    // The quotient is -1.18. Rounding down would give -2 here.
    QTest::newRow("-3 cuts toward zero") << -3.0 << -1;
    // Converting NaN or an out-of-range double to int is undefined in C++, so this row and the two
    // after it need handling before the cast.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("+inf clamps") << std::numeric_limits<double>::infinity()
                                 << std::numeric_limits<int>::max();
    QTest::newRow("-1e300 clamps") << -1e300 << std::numeric_limits<int>::min();
}

void TestPloverControlPacket::cameraValue()
{
    QFETCH(double, host);
    QFETCH(int, camera);
    QCOMPARE(PloverControlPacket::cameraValue(host), camera);
}

// Sorts lines into three kinds: PlayUrl, Other for a well-formed line with a different method, and
// Invalid for the rest.
void TestPloverControlPacket::replies_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Reply::Kind>("kind");
    QTest::addColumn<bool>("noParameters");
    QTest::addColumn<QString>("playUrl");

    QTest::newRow("play URL") << QByteArray(R"({"method":"getPlayUrlResponse","parameters":{"playUrl":"rtsp://127.0.0.1:1/x"}})")
                              << Reply::PlayUrl << false << "rtsp://127.0.0.1:1/x";
    // A CR left over from the line end does not make the line invalid.
    QTest::newRow("with CR") << QByteArray("{\"method\":\"getPlayUrlResponse\",\"parameters\":{}}\r")
                             << Reply::PlayUrl << true << "";
    QTest::newRow("empty parameters") << QByteArray(R"({"method":"getPlayUrlResponse","parameters":{}})")
                                      << Reply::PlayUrl << true << "";
    // A missing parameters member is treated like an empty one; both set noParameters.
    QTest::newRow("missing parameters") << QByteArray(R"({"method":"getPlayUrlResponse"})")
                                        << Reply::PlayUrl << true << "";
    QTest::newRow("other method") << QByteArray(R"({"method":"ApplyResponse","result":0})")
                                  << Reply::Other << false << "";
    QTest::newRow("method case differs") << QByteArray(R"({"method":"getplayurlresponse","parameters":{}})")
                                         << Reply::Other << false << "";
    QTest::newRow("not JSON") << QByteArray("hello") << Reply::Invalid << false << "";
    QTest::newRow("empty line") << QByteArray() << Reply::Invalid << false << "";
    QTest::newRow("array") << QByteArray("[1,2]") << Reply::Invalid << false << "";
    QTest::newRow("method a number") << QByteArray(R"({"method":7})") << Reply::Invalid << false << "";
    QTest::newRow("no method") << QByteArray(R"({"parameters":{}})") << Reply::Invalid << false << "";
    QTest::newRow("parameters a text") << QByteArray(R"({"method":"getPlayUrlResponse","parameters":"rtsp://x"})")
                                       << Reply::Invalid << false << "";
    QTest::newRow("playUrl a number") << QByteArray(R"({"method":"getPlayUrlResponse","parameters":{"playUrl":5}})")
                                      << Reply::Invalid << false << "";
    // Parameters that hold something but no playUrl are an error. Only an empty or absent object
    // counts as noParameters.
    QTest::newRow("playUrl missing") << QByteArray(R"({"method":"getPlayUrlResponse","parameters":{"a":1}})")
                                     << Reply::Invalid << false << "";
    QTest::newRow("truncated") << QByteArray(R"({"method":"getPlayUrlResponse","param)")
                               << Reply::Invalid << false << "";
}

void TestPloverControlPacket::replies()
{
    QFETCH(QByteArray, line);
    QFETCH(Reply::Kind, kind);
    QFETCH(bool, noParameters);
    QFETCH(QString, playUrl);
    const Reply reply = PloverControlPacket::parseReply(line);
    QCOMPARE(reply.kind, kind);
    QCOMPARE(reply.noParameters, noParameters);
    QCOMPARE(reply.playUrl, playUrl);
    // The problem text is filled for Invalid and for no other kind, so a line with another method
    // is not reported as an error.
    QCOMPARE(reply.problem.isEmpty(), kind != Reply::Invalid);
}

// An address is accepted only with the rtsp scheme in either case, no user info, and the
// configured IP address as a literal host. Path and port are free.
void TestPloverControlPacket::playUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own address") << "rtsp://127.0.0.1:8554/0/main" << "127.0.0.1" << true;
    QTest::newRow("own address, other path and port") << "rtsp://127.0.0.1:9/x/y" << "127.0.0.1" << true;
    QTest::newRow("upper-case scheme") << "RTSP://127.0.0.1/x" << "127.0.0.1" << true;
    QTest::newRow("IPv6 own address") << "rtsp://[::1]:8554/0/main" << "::1" << true;
    QTest::newRow("file URL") << "file:///etc/passwd" << "127.0.0.1" << false;
    QTest::newRow("other host") << "rtsp://10.1.2.3:8554/x" << "127.0.0.1" << false;
    QTest::newRow("user info") << "rtsp://u@127.0.0.1/x" << "127.0.0.1" << false;
    QTest::newRow("user and password") << "rtsp://u:p@127.0.0.1/x" << "127.0.0.1" << false;
    // Names are not resolved, so localhost is refused even though the configured address is
    // loopback.
    QTest::newRow("host name") << "rtsp://localhost/x" << "127.0.0.1" << false;
    QTest::newRow("http") << "http://127.0.0.1/x" << "127.0.0.1" << false;
    QTest::newRow("empty") << "" << "127.0.0.1" << false;
    // The port is above 65535, which makes the whole URL invalid for QUrl.
    QTest::newRow("not a URL") << "rtsp://127.0.0.1:99999999/x" << "127.0.0.1" << false;
    QTest::newRow("default camera address, not configured") << "rtsp://192.168.43.1:8554/0/main"
                                                             << "127.0.0.1" << false;
    // The empty text gives a null QHostAddress, and then no URL is accepted, not even a loopback
    // one.
    QTest::newRow("no configured address") << "rtsp://127.0.0.1/x" << "" << false;
}

void TestPloverControlPacket::playUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, ip);
    QFETCH(bool, accepted);
    QString why;
    QCOMPARE(PloverControlPacket::isAcceptablePlayUrl(url, QHostAddress(ip), &why), accepted);
    // A refusal comes with a reason, and an accepted URL leaves the text empty.
    QCOMPARE(why.isEmpty(), accepted);
}

void TestPloverControlPacket::playUrlFor()
{
    QCOMPARE(PloverControlPacket::playUrlFor(QHostAddress("127.0.0.1"), 8554),
             QString("rtsp://127.0.0.1:8554/0/main"));
    // An IPv6 host needs brackets, or its colons would run into the one before the port.
    QCOMPARE(PloverControlPacket::playUrlFor(QHostAddress("::1"), 20),
             QString("rtsp://[::1]:20/0/main"));
}

void TestPloverControlPacket::lineBuffer_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("dropped");
    // One byte over the limit, while the next array is exactly at it. That one is kept with CR LF
    // added, so the line end does not count toward the length.
    const QByteArray big(PloverLineBuffer::kMaxLineBytes + 1, 'x');
    const QByteArray most(PloverLineBuffer::kMaxLineBytes, 'y');
    using L = QList<QByteArray>;
    QTest::newRow("two in one chunk") << L{"a\r\nb\r\n"} << L{"a", "b"} << 0;
    // The CR waits for the LF in the next chunk and is then removed with it. The d after it begins
    // a new line that never ends, so it is not returned.
    QTest::newRow("split line") << L{"ab", "c\r", "\nd"} << L{"abc"} << 0;
    QTest::newRow("unfinished tail") << L{"a\r\nb"} << L{"a"} << 0;
    // An empty line is passed on as an empty entry and is not skipped.
    QTest::newRow("empty line") << L{"\r\n"} << L{QByteArray()} << 0;
    QTest::newRow("bare LF") << L{"a\nb\n"} << L{"a", "b"} << 0;
    QTest::newRow("longest line kept") << L{most + "\r\n"} << L{most} << 0;
    QTest::newRow("oversized line dropped, next one kept")
        << L{big + "\r\nnext\r\n"} << L{"next"} << 1;
    // The line is still unfinished when it passes the limit, so the zzz in the last chunk belongs
    // to it and must be thrown away too. It counts as one dropped line, however many chunks it
    // spans.
    QTest::newRow("oversized line over chunks")
        << L{big.left(40000), big.mid(40000), "zzz\r\nok\r\n"} << L{"ok"} << 1;
    QTest::newRow("70 KiB line") << L{QByteArray(70 * 1024, 'q'), "\r\n{}\r\n"} << L{"{}"} << 1;
}

// Feeds all chunks of a row to one buffer, since it must remember a partial or oversized line
// between calls, and joins what each call returns.
void TestPloverControlPacket::lineBuffer()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, dropped);
    PloverLineBuffer buffer;
    QList<QByteArray> got;
    for (const QByteArray &chunk : chunks)
        got += buffer.append(chunk);
    QCOMPARE(got, lines);
    QCOMPARE(buffer.droppedLines(), dropped);
}

TV_TEST_MAIN(TestPloverControlPacket)
#include "tst_plovercontrolpacket.moc"
