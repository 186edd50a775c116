// The HD Wi-Fi camera plug-in without a network: its requests, its identity
// and its configuration file.

#include "accessorymessage.h"
#include "airlinkconfig.h"
#include "airlinkrequest.h"
#include "airlinkstill.h"
#include "airlinktestsupport.h"
#include "kxdata.h"
#include "ipluginevent.h"
#include "logcapture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ORVIK::PLUGIN;

// Tests the plug-in's pure functions directly, and the loaded plug-in through its public
// interface. Requests, size texts, accessory messages and still frames are plain input and output
// pairs, mostly given as data rows. The configuration tests load a plug-in with a given file, or
// with none, and then look at its properties or at the file it wrote. The log capture is installed
// first and shared, so a test that looks for a message clears it beforehand.
class TstAirlinkProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_log.install(); }

    void requestForm_data();
    void requestForm();
    void replies();
    void sizes_data();
    void sizes();

    void accessoryMessages_data();
    void accessoryMessages();
    void accessoryAnswers_data();
    void accessoryAnswers();

    void identity();
    void configuration_data();
    void configuration();
    void damagedFileIsKept();
    void setterWritesThirteenKeys();
    void unwritableConfigurationStaysInMemory();
    void stillFrames_data();
    void stillFrames();
    void nosepieceAnswers_data();
    void nosepieceAnswers();
    void nosepieceWrites_data();
    void nosepieceWrites();
    void objectiveList_data();
    void objectiveList();

private:
    TvTest::LogCapture m_log;
};

void TstAirlinkProtocol::requestForm_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    // AirlinkObject keeps members in the order they are added, which the expected bytes depend on.
    // QJsonObject would sort them by key and could not produce this text. sizeText(2592, 1944)
    // supplies the "2592*1944".
    AirlinkObject stream;
    stream.add("chnn", 0).add("idx", 64).add("fmt", "jpeg").add("wh", QString::fromLatin1(sizeText(2592, 1944)));
    const QString session = QStringLiteral("807391");
    // A null body leaves out the member named after the command, instead of writing an empty
    // object.
    QTest::newRow("cmd alone") << AirlinkRequest::command(QStringLiteral("system"), nullptr)
                               << QByteArray(R"({"cmd":"system"})");
    // The one session string is written twice, as llssid and as llauth, between cmd and the body.
    QTest::newRow("session after cmd, members in order")
        << AirlinkRequest::command(QStringLiteral("set_stream_pic"), &stream, &session)
        << QByteArray(R"({"cmd":"set_stream_pic","llssid":"807391","llauth":"807391",)"
                      R"("set_stream_pic":{"chnn":0,"idx":64,"fmt":"jpeg","wh":"2592*1944"}})");
    // Booleans must appear as true and false, not as 1 and 0 like the integer members.
    AirlinkObject flags;
    flags.add("chnn", 0).add("flip", true).add("mirror", false);
    QTest::newRow("booleans") << AirlinkRequest::command(QStringLiteral("set_img_mirror_flip"), &flags)
                              << QByteArray(R"({"cmd":"set_img_mirror_flip","set_img_mirror_flip":)"
                                            R"({"chnn":0,"flip":true,"mirror":false}})");
    // Unlike the other commands, a login has ip and port ahead of cmd and carries no session,
    // because none exists yet.
    QTest::newRow("login") << AirlinkRequest::login(QStringLiteral("127.0.0.1"), 80, QStringLiteral("vesko"),
                                                    QStringLiteral("807391"))
                           << QByteArray(R"({"ip":"127.0.0.1","port":80,"cmd":"login",)"
                                         R"("login":{"username":"vesko","passwd":"807391"}})");
    QTest::newRow("quotes and controls stay in the string")
        << AirlinkRequest::login(QStringLiteral("1.2.3.4"), 80, QStringLiteral("a\"b\\c"),
                                 QString::fromUtf8("p\n\x01\xc3\xa9"))
        << QByteArray("{\"ip\":\"1.2.3.4\",\"port\":80,\"cmd\":\"login\",\"login\":"
                      "{\"username\":\"a\\\"b\\\\c\",\"passwd\":\"p\\n\\u0001\xc3\xa9\"}}");
}

void TstAirlinkProtocol::requestForm()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QCOMPARE(request, expected);
    // Byte equality alone would accept an expected text that was itself malformed, so the request
    // is also parsed.
    QVERIFY(QJsonDocument::fromJson(request).isObject());
}

void TstAirlinkProtocol::replies()
{
    const QJsonObject member = AirlinkRequest::replyMember(
        R"({"cmd":"image","image":{"bright":7}})", QStringLiteral("image"));
    QCOMPARE(member.value("bright").toInt(), 7);
    // Empty input, an array, a member that is not an object, a missing member and broken JSON all
    // give an empty object. Callers can therefore read values from the result without checking the
    // reply first, and get defaults.
    for (const QByteArray &bad : {QByteArray(), QByteArray("[1]"), QByteArray("{\"image\":3}"),
                                  QByteArray("{\"other\":{}}"), QByteArray("{not json")})
        QVERIFY2(AirlinkRequest::replyMember(bad, QStringLiteral("image")).isEmpty(), bad.constData());
}

void TstAirlinkProtocol::sizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedHeight");
    QTest::newRow("plain") << "2592*1944" << 2592 << 1944;
    // Only '*' separates the two numbers; the common "x" form is not understood and gives 0 by 0.
    QTest::newRow("no star") << "2592x1944" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("junk pieces") << "a*b" << 0 << 0;
}

void TstAirlinkProtocol::sizes()
{
    QFETCH(QString, text);
    // Starts at -1 so that the expected zeros prove that parseSizeText writes both outputs on bad
    // input too.
    int width = -1;
    int height = -1;
    QFETCH(int, expectedWidth);
    QFETCH(int, expectedHeight);
    parseSizeText(text, &width, &height);
    QCOMPARE(width, expectedWidth);
    QCOMPARE(height, expectedHeight);
}

void TstAirlinkProtocol::accessoryMessages_data()
{
    QTest::addColumn<unsigned>("level");
    QTest::addColumn<QString>("message");
    // The level is the fifth byte, and the sixth is the sum of the four bytes after 81. For level
    // 32, which is 20 hex, that is 01+02+02+20 = 25 hex.
    QTest::newRow("32") << 32u << "810102022025FF";
    // 10 gives the level 0A and the sum 0F, written "0f". The mixed case is part of the expected
    // text, so the comparison must stay case-sensitive.
    QTest::newRow("upper level, lower checksum") << 10u << "810102020A0fFF";
    QTest::newRow("0") << 0u << "8101020200" "05FF";
    QTest::newRow("250") << 250u << "81010202FAffFF";
    // 300 is limited to 255, or FF. The sum is then 104 hex, and only its low byte, 04, is sent.
    QTest::newRow("clamped, checksum masked") << 300u << "81010202FF04FF";
}

void TstAirlinkProtocol::accessoryMessages()
{
    QFETCH(unsigned, level);
    QFETCH(QString, message);
    QCOMPARE(AccessoryMessage::illumination(level), message);
    // msg_len counts hex characters, not bytes: seven bytes are written as 14 characters.
    const QByteArray expected =
        "{\"cmd\":\"comdmicx\",\"comdmicx\":{\"msg_str\":\"" + message.toLatin1() + "\",\"msg_len\":14}}";
    QCOMPARE(AccessoryMessage::carrier(message), expected);
    // The fixed inquiry follows the same checksum rule: 01+01+01 = 03.
    QCOMPARE(AccessoryMessage::inquiry(), QStringLiteral("8101010103FF"));
}

void TstAirlinkProtocol::accessoryAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("magnification");
    QTest::addColumn<QString>("brightness");
    // Brightness is the fifth byte, 32 hex = 50. The magnification is the sixth byte plus the
    // seventh divided by 100 without remainder: 4 + 50/100 = 4.
    QTest::newRow("hundreds add nothing") << "810107A1320432FF" << 16 << true << "4" << "50";
    // C8 hex is 200, so the magnification becomes 4 + 2 = 6.
    QTest::newRow("200 adds 2") << "810107A13204C8FF" << 16 << true << "6" << "50";
    // Fourteen characters are the shortest answer accepted, and the closing FF is not required.
    // The values are 0A = 10 and 64 hex = 100, which give 10 + 1 = 11.
    QTest::newRow("seven pieces") << "810107A1000A64" << 14 << true << "11" << "0";
    // Twelve characters are one byte short, so the answer is invalid and both texts stay empty,
    // not "0".
    QTest::newRow("short") << "810107A13204" << 12 << false << "" << "";
    QTest::newRow("wrong start") << "820107A1320432FF" << 16 << false << "" << "";
    QTest::newRow("wrong command") << "810107A2320432FF" << 16 << false << "" << "";
    // The stated length decides validity, while the values come from the text. Here the length
    // says 14 but the text stops after the brightness, so the magnification is read as 0.
    QTest::newRow("pieces past the text read 0") << "810107A132" << 14 << true << "0" << "50";
    QTest::newRow("bad hex reads 0") << "810107A1zz0432" << 14 << true << "4" << "0";
    QTest::newRow("no length") << "810107A1320432FF" << 0 << false << "" << "";
    // A stated length far beyond the text must not lead to reading past its end, nor to an
    // allocation of that size.
    QTest::newRow("huge length") << "810107A1320432FF" << 2000000000 << true << "4" << "50";
}

void TstAirlinkProtocol::accessoryAnswers()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(bool, valid);
    const AccessoryMessage::Info info = AccessoryMessage::readInfo(text, length);
    QFETCH(QString, magnification);
    QFETCH(QString, brightness);
    QCOMPARE(info.valid, valid);
    QCOMPARE(info.magnification, magnification);
    QCOMPARE(info.brightness, brightness);
}

void TstAirlinkProtocol::identity()
{
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(nullptr);
    QVERIFY2(plugin, qPrintable(plugin.error));
    QCOMPARE(plugin.camera->GetName(), QStringLiteral("Wi-Fi Camera "));
    // Pins the trailing blank, which is easily lost in an edit: "Wi-Fi Camera" alone has 12
    // characters.
    QCOMPARE(plugin.camera->GetName().size(), 13);
    QCOMPARE(plugin.camera->ValidDeviceCount(), 1);
    // Index 5 is outside the single device reported above, yet the name is still returned; the
    // index does not select anything.
    QCOMPARE(plugin.camera->GetDeviceName(5), QString::fromLatin1(TvTest::kAirlinkDeviceName));
    QCOMPARE(plugin.camera->GetSupportedModes(), QList<int>{1});
    QVERIFY(plugin.camera->HasExtendedSettings());
    QVERIFY(plugin.object->qt_metacast("ORVIK::PLUGIN::AirlinkcamPlugin") == plugin.object);
    QVERIFY(plugin.object->qt_metacast("ORVIK::INTERFACES::ICamera") == plugin.camera);
    void *event = plugin.object->qt_metacast("Orvik.Plugin.PluginEventInterface");
    // Checked before the comparison below, since two failed casts would both be null and compare
    // equal. The event interface must be reachable under its interface id and under its class
    // name.
    QVERIFY(event);
    QCOMPARE(plugin.object->qt_metacast("ORVIK::INTERFACES::IPluginEvent"), event);
    QVERIFY(plugin.object->metaObject()->indexOfSignal("CloseCamera()") >= 0);
    QVERIFY(plugin.object->metaObject()->indexOfSignal("ReopenCamera(QString)") >= 0);
    // The plug-in is known here only as a QObject, so the signal is named as a string. The spy
    // then shows that OnCloseCamera passes the request on exactly once.
    QSignalSpy closed(plugin.object, SIGNAL(CloseCamera()));
    QVERIFY(QMetaObject::invokeMethod(plugin.object, "OnCloseCamera"));
    QCOMPARE(closed.count(), 1);
}

void TstAirlinkProtocol::configuration_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("bitRate");
    // Built-in defaults apply only when there is no file. In the next two rows a file exists but
    // lacks the keys, and the missing values become an empty text and 0 instead of the defaults.
    QTest::newRow("no file") << false << QByteArray() << "192.168.7.1" << 6144;
    QTest::newRow("empty object") << true << QByteArray("{}") << "" << 0;
    QTest::newRow("wrong shape") << true << QByteArray("[1,2]") << "" << 0;
    QTest::newRow("values") << true << QByteArray(R"({"ip":"127.0.0.1","bitrate":2048})") << "127.0.0.1" << 2048;
}

void TstAirlinkProtocol::configuration()
{
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, bytes);
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(hasFile ? &bytes : nullptr);
    QVERIFY2(plugin, qPrintable(plugin.error));
    QFETCH(QString, ip);
    QFETCH(int, bitRate);
    QCOMPARE(plugin.object->property("cameraIp").toString(), ip);
    QCOMPARE(plugin.object->property("bitRate").toInt(), bitRate);
    // Anything that is not an IPv4 address fails before any traffic (no
    // camera listens here; the probe is not even tried).
    if (plugin.object->property("cameraIp").toString().isEmpty())
        QCOMPARE(plugin.camera->Open(QString::fromLatin1(TvTest::kAirlinkDeviceName)), 0u);
    // The configuration belongs at airlinkConfigPath; loading must not create a file beside the
    // program.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/wifi_camera.config")));
}

void TstAirlinkProtocol::damagedFileIsKept()
{
    m_log.clear();
    const QByteArray damaged("not json at all");
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(damaged);
    QVERIFY2(plugin, qPrintable(plugin.error));
    QCOMPARE(plugin.object->property("cameraIp").toString(), QString());
    // A file that cannot be parsed is kept byte for byte under the same name with ".bak", so
    // hand-made settings can be recovered after a later save. The address in use becomes empty,
    // and the log names the file.
    QFile kept(TvTest::airlinkConfigPath() + QStringLiteral(".bak"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);
    QVERIFY(m_log.contains(QStringLiteral("wifi_camera.config")));
}

void TstAirlinkProtocol::setterWritesThirteenKeys()
{
    const TvTest::AirlinkPlugin plugin = TvTest::loadAirlink(nullptr);
    QVERIFY2(plugin, qPrintable(plugin.error));
    // No device: the member is saved, the setter reports false.
    QVERIFY(!plugin.camera->SetTargetBrightness(0, 33));
    QFile file(TvTest::airlinkConfigPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    // QJsonObject::keys() returns the keys sorted, so this list must stay in alphabetical order; a
    // newly saved setting has to be inserted at its sorted place.
    const QStringList expected{"auto_expose", "bitrate", "brightness", "contrast", "gain", "gain_b", "gain_gb",
                               "gain_gr", "gain_r", "hue", "ip", "saturation", "shuttertime"};
    QCOMPARE(object.keys(), expected);
    // The file is written even though handle 0 has no device, together with the defaults for the
    // settings that were not touched.
    QCOMPARE(object.value("brightness").toInt(), 33);
    QCOMPARE(object.value("ip").toString(), QStringLiteral("192.168.7.1"));
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/wifi_camera.config")));
}

void TstAirlinkProtocol::unwritableConfigurationStaysInMemory()
{
    AirlinkConfig config;
    config.brightness = 9;
    // The folder does not exist, so save returns false. The changed value must remain usable in
    // memory all the same.
    QVERIFY(!config.save(QStringLiteral("/nonexistent-folder/wifi_camera.config")));
    QCOMPARE(config.brightness, 9);
}

void TstAirlinkProtocol::stillFrames_data()
{
    QTest::addColumn<QSize>("jpeg"); // empty: bytes that are not a JPEG
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("still"); // empty: none
    // The one scaled case: the JPEG has the largest size and the larger still is requested. The
    // same JPEG requested at its own size is passed on unscaled in the next row.
    QTest::newRow("largest, scaled still asked") << QSize(2592, 1944) << QSize(4608, 3456) << QSize(4608, 3456);
    QTest::newRow("largest, as sent") << QSize(2592, 1944) << QSize(2592, 1944) << QSize(2592, 1944);
    // A smaller picture is delivered at its own size even though more was requested, so callers
    // must take the size from the frame and not from their request.
    QTest::newRow("smaller, never scaled") << QSize(1280, 720) << QSize(4608, 3456) << QSize(1280, 720);
    QTest::newRow("not a JPEG") << QSize() << QSize(4608, 3456) << QSize();
}

// The still is the JPEG's colour in R, G, B order, scaled only from the
// camera's largest size to the scaled one.
void TstAirlinkProtocol::stillFrames()
{
    QFETCH(QSize, jpeg);
    QFETCH(QSize, asked);
    QFETCH(QSize, still);
    // These bytes stay in place when the row gives no JPEG size, and serve as the undecodable
    // input.
    QByteArray bytes("not a picture at all");
    if (!jpeg.isEmpty()) {
        QImage image(jpeg, QImage::Format_RGB888);
        image.fill(QColor(200, 40, 90));
        // QBuffer writes from the start of the array, so the placeholder text is removed first;
        // nothing of it can then remain in the picture data.
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPG", 95));
    }
    // The function returns a raw pointer that the caller has to delete, or null when the bytes
    // cannot be decoded. The unique_ptr takes over that ownership.
    std::unique_ptr<ORVIK::GENERAL::KxData> frame(ORVIK::PLUGIN::airlinkStillFrame(
        reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), asked));
    if (still.isEmpty()) {
        QVERIFY(!frame);
        return;
    }
    QVERIFY(frame);
    QCOMPARE(QSize(frame->m_width, frame->m_height), still);
    // Pixels are three bytes each, with no padding between rows. For 4608 by 3456 the last one
    // starts at (15925248 - 1) * 3 = 47775741, so reading it also shows that the buffer was filled
    // to its end.
    const unsigned char *last = frame->GetData() + (size_t(still.width()) * size_t(still.height()) - 1) * 3;
    const unsigned char *first = frame->GetData();
    for (const unsigned char *pixel : {first, last}) {
        // JPEG is lossy, hence the tolerance of 4. The three channel values lie much further apart
        // than that, so a swap of red and blue would be noticed.
        QVERIFY2(qAbs(pixel[0] - 200) <= 4 && qAbs(pixel[1] - 40) <= 4 && qAbs(pixel[2] - 90) <= 4,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(pixel[0]).arg(pixel[1]).arg(pixel[2])));
    }
}

namespace {

// Builds a table in the form the message code uses, with holes numbered from 0 by position in the
// list.
QJsonArray holes(const QList<double> &magnifications)
{
    QJsonArray table;
    for (int k = 0; k < magnifications.size(); ++k)
        table.append(QJsonObject{{"hole", k}, {"magnification", magnifications.at(k)}});
    return table;
}

} // namespace

void TstAirlinkProtocol::nosepieceAnswers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QJsonArray>("table");
    // After 81 01 0B A2 come five pairs of whole part and hundredths: 01 19 is 1 + 25/100 = 1.25,
    // and 04 00 is 4. The byte before the closing FF is the low byte of the sum of the bytes
    // between 81 and itself, 112 hex here.
    const QString five = QStringLiteral("81010BA2011904000A0014002800") + QStringLiteral("12FF");
    QTest::newRow("five holes") << five << 32 << holes({1.25, 4, 10, 20, 40});
    QTest::newRow("not a table answer") << QStringLiteral("81010BA1011904000A001400280012FF") << 32 << QJsonArray();
    QTest::newRow("wrong header") << QStringLiteral("82010BA2011904000A001400280012FF") << 32 << QJsonArray();
    QTest::newRow("three pieces") << QStringLiteral("81010B") << 6 << QJsonArray();
    // L claims five pairs; the text holds two.
    QTest::newRow("claims more than it holds") << QStringLiteral("81010BA201190400") << 32 << holes({1.25, 4});
    // Twelve characters cover the four header bytes and one pair, so one hole is returned even
    // though the text itself holds five.
    QTest::newRow("length cuts the text") << five << 12 << holes({1.25});
    QTest::newRow("length 0") << five << 0 << QJsonArray();
}

void TstAirlinkProtocol::nosepieceAnswers()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QJsonArray, table);
    QCOMPARE(AccessoryMessage::readTable(text, length), table);
}

void TstAirlinkProtocol::nosepieceWrites_data()
{
    QTest::addColumn<QJsonArray>("table");
    QTest::addColumn<QString>("message"); // empty: refused
    // A write has 07 where the answer has A2, followed by the same pairs. The checksum is 01+0B+07
    // = 13 hex plus the pair bytes 01, 19, 04, 0A, 14 and 28, which makes 77.
    QTest::newRow("five holes") << holes({1.25, 4, 10, 20, 40}) << QStringLiteral("81010B07011904000A001400280077FF");
    QTest::newRow("hole 2 as 20") << holes({1.25, 4, 20, 20, 40}) << QStringLiteral("81010B070119040014001400280081FF");
    // The checksum is a byte.
    QTest::newRow("checksum over 255") << holes({100, 100, 100, 0, 0}) << QStringLiteral("81010B07640064006400000000003FFF");
    QJsonArray extra = holes({1, 2, 3, 4, 5});
    // A sixth entry is dropped silently: the message still has five pairs, and the checksum 22
    // contains nothing of the 60.
    extra.append(QJsonObject{{"hole", 5}, {"magnification", 60}});
    QTest::newRow("holes past 4 ignored") << extra << QStringLiteral("81010B070100020003000400050022FF");
    QTest::newRow("empty table") << QJsonArray() << QString();
    // A missing hole is refused, not filled with 0. Compare the checksum row, where an explicit 0
    // is accepted.
    QTest::newRow("hole 4 missing") << holes({1.25, 4, 10, 20}) << QString();
    // The whole part has one byte, so 300 does not fit. The table is refused, unlike the
    // illumination level, which is limited to 255.
    QTest::newRow("whole part over 255") << holes({1.25, 4, 300, 20, 40}) << QString();
    QTest::newRow("negative") << holes({1.25, 4, -1, 20, 40}) << QString();
}

// A write carries all five holes, or is not sent: an unread table would
// write zeros to the microscope.
void TstAirlinkProtocol::nosepieceWrites()
{
    QFETCH(QJsonArray, table);
    QFETCH(QString, message);
    QString written;
    QString why;
    // The return value, the message and the reason must agree: success gives a message and no
    // reason, refusal gives a reason and leaves the message empty.
    QCOMPARE(AccessoryMessage::tableWrite(table, &written, &why), !message.isEmpty());
    QCOMPARE(written, message);
    QCOMPARE(why.isEmpty(), !message.isEmpty());
}

void TstAirlinkProtocol::objectiveList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("default") << AccessoryMessage::defaultObjectives()
                             << QStringList{"1.25X", "4X", "10X", "20X", "40X", "50X", "60X", "100X"};
    // Sorted by magnification first, so "2X" leads; the two objectives with magnification 4 then
    // follow in text order, "40X" before "4X".
    QTest::newRow("equal magnifications by name")
        << QByteArray(R"({"4X":{"magnification":4},"40X":{"magnification":4},"2X":{"magnification":2}})")
        << QStringList{"2X", "40X", "4X"};
    // An objective without a magnification is still listed and sorts ahead of 10, as a missing
    // number reads as 0. The name is given as raw UTF-8 and must come back as the same characters.
    QTest::newRow("UTF-8 name, no magnification")
        << QByteArray("{\"\xe7\x89\xa9\xe9\x95\x9c 10X\":{\"magnification\":10},\"none\":{}}")
        << QStringList{"none", QString::fromUtf8("\xe7\x89\xa9\xe9\x95\x9c 10X")};
    QTest::newRow("not an object") << QByteArray("[1,2]") << QStringList();
    QTest::newRow("not JSON") << QByteArray("4X=4") << QStringList();
}

void TstAirlinkProtocol::objectiveList()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    QStringList listed;
    // Each entry is a pair with the name first; only names are compared, so the order is what this
    // test checks.
    for (const auto &objective : AccessoryMessage::objectives(json))
        listed << objective.first;
    QCOMPARE(listed, names);
}

TV_TEST_MAIN(TstAirlinkProtocol)
#include "tst_airlinkprotocol.moc"
