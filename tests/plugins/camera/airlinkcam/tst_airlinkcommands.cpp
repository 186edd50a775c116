// The HD Wi-Fi camera's settings as requests: what the camera receives (its
// log) and what the plug-in makes of the answers. One opened camera,
// wlpp-fakecam on 127.0.0.1:80 in a private network namespace.

#include "airlinktestsupport.h"
#include "peerprocess.h"
#include "propertydlg.h"
#include "propertyexdlg.h"
#include "scripteddialogs.h"
#include "setipv4dialog.h"
#include "wireless_cfg_dialog.h"
#include "winclock.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one reply of the fake camera. The data goes under the command's own name, as in
// {"cmd":"stream","code":0,"stream":{...}}. An empty member is left out, so a plain
// acknowledgement holds just cmd and code.
QJsonObject answer(const char *command, const QJsonObject &member = QJsonObject())
{
    QJsonObject object{{"cmd", command}, {"code", 0}};
    if (!member.isEmpty())
        object.insert(QLatin1String(command), member);
    return object;
}

// The reply table, keyed by command name, that initTestCase writes to disk for the fake camera.
// The replies are fixed: a value the plug-in sets does not show up in later answers, and several
// tests below rely on that. Many expected numbers further down come from here, so change both
// together.
QJsonObject answers()
{
    QJsonObject table;
    // These commands are simply acknowledged, with no data in the reply.
    for (const char *command : {"hello", "logout", "open_stream", "close_stream", "set_stream", "set_stream_pic",
                                "system", "set_img_meexposure", "set_img_exposure", "set_img_awb", "set_image",
                                "set_img_mirror_flip"})
        table.insert(QLatin1String(command), answer(command));
    // The current size, 2592*1080, is deliberately absent from the range: previewSizeMapping
    // checks what becomes of its width, while sizeLists checks the range alone.
    table.insert("stream", answer("stream", {{"code", 0}, {"wh", "2592*1080"},
                                             {"range", QJsonObject{{"wh", QJsonArray{"1920*1080", "1280*720"}}}}}));
    // The range has two sizes, yet sizeLists expects three still sizes: the plug-in adds 4608x3456
    // by itself.
    table.insert("stream_pic", answer("stream_pic", {{"code", 0}, {"wh", "2592*1944"},
                                                     {"range", QJsonObject{{"wh", QJsonArray{"2592*1944", "1280*720"}}}}}));
    // The ranges feed gainScale (1 to 16) and the exposure range (1 to 100). An expo_type of 0 is
    // what the plug-in reports as automatic exposure; switching that off sends 1.
    table.insert("img_meexposure",
                 answer("img_meexposure", {{"expo_type", 0}, {"shuttertime", 10}, {"a_gain", 1},
                                           {"range", QJsonObject{{"a_gain", QJsonObject{{"min", 1}, {"max", 16}}},
                                                                 {"shuttertime", QJsonObject{{"min", 1}, {"max", 100}}}}}}));
    // 70000 does not fit in 16 bits. The plug-in's brightness is expected as 70000 - 65536 = 4464.
    table.insert("img_exposure", answer("img_exposure", {{"compensation", 70000}}));
    // The capital A matters: whiteBalanceAndBrightness expects this spelling not to count as
    // automatic.
    table.insert("img_awb", answer("img_awb", {{"awb", "Auto"}}));
    // The two flags differ, so a command that swaps them or resets the untouched one is noticed in
    // mirrorKeepsFlip.
    table.insert("img_mirror_flip", answer("img_mirror_flip", {{"flip", true}, {"mirror", false}}));
    // Four different gains, so that a mix-up of channels shows. The dialog's gain B slider has to
    // show 1400.
    table.insert("info_img_awb", answer("info_img_awb", {{"r", 1100}, {"gr", 1200}, {"gb", 1300}, {"b", 1400}}));
    table.insert("image", answer("image", {{"bright", 11}, {"contrast", 22}, {"saturation", 33}, {"hue", 44}}));
    for (const char *command : {"set_ipv4", "set_wireless_ipv4", "set_wireless"})
        table.insert(QLatin1String(command), answer(command));
    // One address block serves both the wired and the wireless question. Here dhcp is a JSON
    // boolean, whereas the dialog sends it back as the text "false" (see settingSlots_data).
    const QJsonObject ipv4{{"dhcp", true}, {"ip", "127.0.0.1"}, {"gateway", "127.0.0.254"},
                           {"netmask", "255.0.0.0"}, {"dns1", "127.0.0.53"}, {"dns2", ""}};
    table.insert("ipv4", answer("ipv4", ipv4));
    table.insert("wireless_ipv4", answer("wireless_ipv4", ipv4));
    table.insert("wireless", answer("wireless", {{"type", "ap"}, {"net", "5g"}, {"ssid", "microscope"},
                                                 {"passwd", "camera-secret"}, {"enc", "wpa2 psk"}}));
    // The microscope's nosepiece table: holes 0 to 4 with 1.25, 4, 10, 20, 40.
    table.insert("comdmicx", answer("comdmicx", {{"msg_str", "81010BA2011904000A001400280012FF"}, {"msg_len", 32}}));
    return table;
}

} // namespace

// One camera, one plug-in object and one handle are shared by all the tests, and Qt Test runs the
// slots in the order they are declared. That order counts: propertyDialog expects the configured
// address, which propertyDialogNewAddress then replaces, and the last row of
// wirelessAddressRefused closes the camera. Tests call received() before acting, so that they see
// just their own commands.
class TstAirlinkCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeLists();
    void stillSizeMapping();
    void previewSizeMapping();
    void gainScale();
    void exposure();
    void whiteBalanceAndBrightness();
    void mirrorKeepsFlip();
    void propertyDialog_data();
    void propertyDialog();
    void propertyDialogNewAddress();
    void nosepieceSave();
    void sliderCommands_data();
    void sliderCommands();
    void settingSlots_data();
    void settingSlots();
    void wirelessAddressRefused_data();
    void wirelessAddressRefused();
    void cleanupTestCase();

private:
    // Texts the camera received since the last call, as objects, and raw.
    QList<QJsonObject> received(QStringList *raw = nullptr);
    QJsonObject lastSent(const char *command, QString *raw = nullptr);

    // Declared before m_camera and so destroyed after it: the folder with the log and the answers
    // outlives the process object that was given their paths.
    QTemporaryDir m_dir;
    TvTest::PeerProcess m_camera;
    TvTest::AirlinkPlugin m_plugin;
    // 0 means no camera is open; cleanupTestCase closes the handle only if it is not 0.
    ORVIK::INTERFACES::DeviceHandle m_handle = 0;
    // Number of complete log lines already handed out by received().
    int m_seenLines = 0;
};

// Order matters here: the answers file has to exist before the fake camera starts, and the camera
// has to listen before Open connects to it.
void TstAirlinkCommands::initTestCase()
{
    // Port 80 on the loopback address is only free to take inside the private namespace. A skip
    // here skips all the tests of the class.
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    QVERIFY(m_dir.isValid());
    const QString answersPath = m_dir.filePath("answers.json");
    QVERIFY(TvTest::writeTextFile(answersPath, QJsonDocument(answers()).toJson()));
    QString why;
    QVERIFY2(m_camera.start(QStringLiteral(TV_WLPP_FAKECAM),
                            {"--port", "80", "--log", m_dir.filePath("camera.log"), "--answers", answersPath}, &why),
             qPrintable(why));
    // The bit rate of 2048 comes back in previewSizeMapping and propertyDialog, where it is
    // expected in set_stream.
    m_plugin = TvTest::loadAirlink(QByteArray(R"({"ip":"127.0.0.1","bitrate":2048})"));
    QVERIFY2(m_plugin, qPrintable(m_plugin.error));
    m_handle = m_plugin.camera->Open(QString::fromLatin1(TvTest::kAirlinkDeviceName));
    QVERIFY(m_handle != 0);
    // Discards what Open itself sent, so the first test starts with an empty list.
    received();
}

// Reads the whole log again and returns the commands after the first m_seenLines lines. Each log
// line is a JSON object whose "text" is the command as sent, which is JSON again, hence the two
// parses. Lines without a text are left out, and raw, if given, gets one entry for each returned
// object, at the same index. Calling it uses up the new commands: a second call does not return
// them again.
QList<QJsonObject> TstAirlinkCommands::received(QStringList *raw)
{
    QFile file(m_dir.filePath("camera.log"));
    QList<QJsonObject> texts;
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = m_seenLines; i < lines.size(); ++i) {
        const QString text = QJsonDocument::fromJson(lines.at(i)).object().value("text").toString();
        if (text.isEmpty())
            continue;
        texts.append(QJsonDocument::fromJson(text.toUtf8()).object());
        if (raw)
            raw->append(text);
    }
    // The log's lines end in a newline, so split leaves one empty piece at the end: three complete
    // lines give four pieces, and 3 is stored. A last line still being written is not counted and
    // is read again at the next call.
    m_seenLines = qMax(0, lines.size() - 1);
    return texts;
}

// Returns the parameters of the newest command of this name among those not yet read. It goes
// through received(), so it uses up the other new commands too; to check two commands of one
// action, take the list from received() instead. If the command was not sent, the result is an
// empty object and raw stays untouched.
QJsonObject TstAirlinkCommands::lastSent(const char *command, QString *raw)
{
    QStringList texts;
    const QList<QJsonObject> objects = received(&texts);
    for (int i = objects.size() - 1; i >= 0; --i)
        if (objects.at(i).value("cmd").toString() == QLatin1String(command)) {
            if (raw)
                *raw = texts.at(i);
            return objects.at(i).value(QLatin1String(command)).toObject();
        }
    return QJsonObject();
}

// The preview list is the camera's range as it stands. The still list has 4608x3456 inserted
// behind 2592x1944, a size the camera does not offer.
void TstAirlinkCommands::sizeLists()
{
    QCOMPARE(m_plugin.camera->CaptureList(m_handle),
             (QList<QSize>{QSize(2592, 1944), QSize(4608, 3456), QSize(1280, 720)}));
    QCOMPARE(m_plugin.camera->PreviewList(m_handle), (QList<QSize>{QSize(1920, 1080), QSize(1280, 720)}));
}

// The added size is a matter between plug-in and host: 4608x3456 goes out as 2592*1944 and is
// still reported to the host as 4608x3456. A size the camera does know, such as 1280x720, goes out
// unchanged.
void TstAirlinkCommands::stillSizeMapping()
{
    received();
    QVERIFY(m_plugin.camera->SetCurrentCaptureSize(m_handle, QSize(4608, 3456)));
    QString raw;
    const QJsonObject sent = lastSent("set_stream_pic", &raw);
    QCOMPARE(sent.value("wh").toString(), QStringLiteral("2592*1944"));
    QCOMPARE(sent.value("idx").toInt(), 64);
    // Compared as raw text because QJsonObject keeps its keys sorted, so the parsed object cannot
    // show the order in which the fields were sent.
    QVERIFY2(raw.startsWith(R"({"cmd":"set_stream_pic","llssid":"807391","llauth":"807391","set_stream_pic":{"chnn":0,)"),
             qPrintable(raw));
    QCOMPARE(m_plugin.camera->GetCurrentCaptureIndex(m_handle), QSize(4608, 3456));
    QVERIFY(m_plugin.camera->SetCurrentCaptureSize(m_handle, QSize(1280, 720)));
    QCOMPARE(lastSent("set_stream_pic").value("wh").toString(), QStringLiteral("1280*720"));
    // A handle that Open did not return is refused.
    QVERIFY(!m_plugin.camera->SetCurrentCaptureSize(m_handle + 1, QSize(1280, 720)));
}

void TstAirlinkCommands::previewSizeMapping()
{
    // The camera streams 2592*1080: only the width is mapped.
    QCOMPARE(m_plugin.camera->GetCurrentPreviewIndex(m_handle), QSize(4608, 1080));
    // A size from the preview list is sent as it is, together with the configured bit rate.
    QVERIFY(m_plugin.camera->SetCurrentPreviewSize(m_handle, QSize(1280, 720)));
    const QJsonObject sent = lastSent("set_stream");
    QCOMPARE(sent.value("wh").toString(), QStringLiteral("1280*720"));
    QCOMPARE(sent.value("bitrate").toInt(), 2048);
}

// The host's gain runs from 0 to 255 and is scaled to the camera's range: 255 becomes 16 and 0
// becomes 1, and both read back as the host set them. Only the two ends are checked, not the
// rounding in between.
void TstAirlinkCommands::gainScale()
{
    // Range 1..16 read at Open.
    struct Case { int host; int camera; };
    for (const Case c : {Case{255, 16}, Case{0, 1}}) {
        QVERIFY(m_plugin.camera->SetGain(m_handle, c.host));
        QCOMPARE(lastSent("set_img_meexposure").value("a_gain").toInt(), c.camera);
        QCOMPARE(m_plugin.camera->GetGain(m_handle), c.host);
    }
}

void TstAirlinkCommands::exposure()
{
    // Not clamped to the camera's range.
    QVERIFY(m_plugin.camera->SetExposeValue(m_handle, 120.9));
    // The fraction is cut off, not rounded: 120.9 is sent as 120, although the camera's maximum is
    // 100.
    QCOMPARE(lastSent("set_img_meexposure").value("shuttertime").toInt(), 120);
    QVERIFY(m_plugin.camera->SetExposeValue(m_handle, 12.9));
    const QJsonObject sent = lastSent("set_img_meexposure");
    QCOMPARE(sent.value("shuttertime").toInt(), 12);
    // The value read back is the one sent, 12, not the 12.9 that was asked for.
    QCOMPARE(m_plugin.camera->GetExposeValue(m_handle), 12.0);
    QCOMPARE(m_plugin.camera->GetExposeRange(m_handle), qMakePair(1.0, 100.0));
    // Still automatic: setting an exposure time does not by itself switch to manual, as the
    // camera's answer keeps expo_type 0.
    QVERIFY(m_plugin.camera->IsAutoExpose(m_handle));
    QVERIFY(m_plugin.camera->SetAutoExpose(m_handle, false));
    QCOMPARE(lastSent("set_img_meexposure").value("expo_type").toInt(), 1);
}

void TstAirlinkCommands::whiteBalanceAndBrightness()
{
    // "Auto" is not "auto".
    QVERIFY(!m_plugin.camera->IsAutoWhiteBalance(m_handle));
    // Switching off sends the word "manual", the same word that goes along with the gains in the
    // property dialog tests.
    QVERIFY(m_plugin.camera->SetAutoWhiteBalance(m_handle, false));
    QCOMPARE(lastSent("set_img_awb").value("awb").toString(), QStringLiteral("manual"));
    // Read as an unsigned 16-bit value.
    QCOMPARE(m_plugin.camera->GetTargetBrightness(m_handle), 70000 & 0xFFFF);
    QVERIFY(m_plugin.camera->SetTargetBrightness(m_handle, 40));
    QCOMPARE(lastSent("set_img_exposure").value("compensation").toInt(), 40);
}

// One command carries both flags, so setting one means sending the other as well. The other is
// taken from the camera's answer: flip goes out as true with the first call.
void TstAirlinkCommands::mirrorKeepsFlip()
{
    m_plugin.camera->SetMirror(m_handle, true);
    QString raw;
    lastSent("set_img_mirror_flip", &raw);
    // The raw text also fixes the order of the fields and that this object comes last in the
    // command.
    QVERIFY2(raw.endsWith(R"("set_img_mirror_flip":{"chnn":0,"flip":true,"mirror":true}})"), qPrintable(raw));
    m_plugin.camera->SetFlip(m_handle, false);
    const QJsonObject sent = lastSent("set_img_mirror_flip");
    QCOMPARE(sent.value("flip").toBool(), false);
    // False even though SetMirror(true) came just before: the fake camera still answers mirror
    // false, and the plug-in goes by that answer.
    QCOMPARE(sent.value("mirror").toBool(), false);
}

void TstAirlinkCommands::propertyDialog_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("saturation"); // set in the dialog
    QTest::addColumn<int>("sentSaturation");
    QTest::addColumn<bool>("streamSent");
    // Cancelled: the camera's own values go back, whatever the dialog tried.
    QTest::newRow("cancelled") << int(QDialog::Rejected) << 40 << 33 << false;
    QTest::newRow("accepted") << int(QDialog::Accepted) << 40 << 40 << true;
}

// The round trip: the camera's gains and picture values are read into the
// dialog, discovery runs its 2 s once (failing, it keeps the address), then
// after OK or Cancel the gains and picture values are sent.
void TstAirlinkCommands::propertyDialog()
{
    QFETCH(int, result);
    QFETCH(int, saturation);
    QFETCH(int, sentSaturation);
    QFETCH(bool, streamSent);
    received();
    // The answer is scripted beforehand because ShowPropertyDlg returns only after the dialog is
    // closed. The function runs on the open dialog, which then ends with the given result.
    TvTest::ScriptedDialogs dialogs;
    QString shownAddress;
    // Not a gain the camera answers, so the later comparison fails if the function did not run.
    int shownGainB = -1;
    dialogs.answerDialogResult(result, [&](QDialog *dialog) {
        shownAddress = dialog->findChild<QComboBox *>("ipList")->currentText();
        shownGainB = dialog->findChild<QSlider *>("gain_b_slider")->value();
        dialog->findChild<QSlider *>("saturation_slider")->setValue(saturation);
    });
    const int64_t started = Win::Clock::nowMs();
    m_plugin.camera->ShowPropertyDlg(nullptr);
    QVERIFY(Win::Clock::nowMs() - started >= 2000);
    QString why;
    QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    QCOMPARE(dialogs.shown().value(0).objectName, QStringLiteral("PropertyDlg"));
    QCOMPARE(shownAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(shownGainB, 1400);

    // Keeps the order of all commands, but the parameters of only the three setting commands that
    // are compared below.
    QStringList commands;
    QJsonObject image;
    QJsonObject gains;
    QJsonObject stream;
    for (const QJsonObject &text : received()) {
        const QString cmd = text.value("cmd").toString();
        commands << cmd;
        if (cmd == QLatin1String("set_image"))
            image = text.value(cmd).toObject();
        else if (cmd == QLatin1String("set_img_awb"))
            gains = text.value(cmd).toObject();
        else if (cmd == QLatin1String("set_stream"))
            stream = text.value(cmd).toObject();
    }
    // Both questions come first, then both setting commands, after Cancel as well. The stream is
    // asked and set only after OK.
    QStringList expected{"info_img_awb", "image", "set_img_awb", "set_image"};
    if (streamSent)
        expected << "stream" << "set_stream";
    QCOMPARE(commands, expected);
    // The gains are the camera's own, since the script does not move them. Sending them also sets
    // the white balance to "manual".
    QCOMPARE(gains, (QJsonObject{{"chnn", 0}, {"awb", "manual"}, {"b", 1400}, {"gb", 1300}, {"gr", 1200}, {"r", 1100}}));
    QCOMPARE(image, (QJsonObject{{"chnn", 0}, {"bright", 11}, {"contrast", 22}, {"saturation", sentSaturation}, {"hue", 44}}));
    if (streamSent) {
        // The current live size as GetCurrentPreviewIndex reports it.
        QCOMPARE(stream.value("wh").toString(), QStringLiteral("4608*1080"));
        QCOMPARE(stream.value("bitrate").toInt(), 2048);
        // OK also writes the configuration file, which now holds the saturation from the dialog.
        const QJsonObject saved = QJsonDocument::fromJson(TvTest::readFileBytes(TvTest::airlinkConfigPath())).object();
        QCOMPARE(saved.value("saturation").toInt(), 40);
    }
}

// A new address is kept and the host is asked to reopen the camera; nothing
// is sent to the old one.
void TstAirlinkCommands::propertyDialogNewAddress()
{
    received();
    // The SIGNAL() form is needed because the test holds the plug-in as a plain QObject. A
    // signature that does not match would leave the count at 0.
    QSignalSpy reopen(m_plugin.object, SIGNAL(ReopenCamera(QString)));
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerDialogResult(QDialog::Accepted, [](QDialog *dialog) {
        dialog->findChild<QComboBox *>("ipList")->setEditText("127.0.0.2");
    });
    m_plugin.camera->ShowPropertyDlg(nullptr);
    QCOMPARE(reopen.count(), 1);
    QCOMPARE(reopen.at(0).at(0).toString(), QString::fromLatin1(TvTest::kAirlinkDeviceName));
    QStringList commands;
    for (const QJsonObject &text : received())
        commands << text.value("cmd").toString();
    // Just the two questions asked to fill the dialog. The gains and picture values that otherwise
    // follow OK are missing here.
    QCOMPARE(commands, (QStringList{"info_img_awb", "image"}));
    // The plug-in keeps the new address from here on, while m_handle stays open to the old one and
    // serves the tests below.
    QCOMPARE(m_plugin.object->property("cameraIp").toString(), QStringLiteral("127.0.0.2"));
}

// The nosepiece dialog reads the microscope's table, and "save" with hole 2
// and "20X" writes the whole table with hole 2 changed, then reads it back.
void TstAirlinkCommands::nosepieceSave()
{
    // Made in the test itself, not by the plug-in. It reaches the camera through the handle, which
    // is passed as its id.
    ORVIK::PLUGIN::propertyexdlg dialog;
    dialog.setId(int(m_handle));
    QJsonArray table;
    dialog.GetObjectiveHole(table);
    QCOMPARE(table.size(), 5);
    QCOMPARE(table.at(0).toObject().value("magnification").toDouble(), 1.25);
    QCOMPARE(table.at(4).toObject().value("magnification").toDouble(), 40.0);
    dialog.setConfig(table);
    // Drops the question sent by GetObjectiveHole, so that the list below starts with the save.
    received();
    auto *objectives = dialog.findChild<QComboBox *>("obj_configtype_comb");
    objectives->setCurrentIndex(objectives->findText("20X"));
    dialog.findChild<QComboBox *>("obj_hole_num_comb")->setCurrentIndex(2);
    dialog.onClickSetupObjective();
    QStringList raw;
    const QList<QJsonObject> texts = received(&raw);
    QStringList messages;
    for (const QJsonObject &text : texts)
        messages << text.value("comdmicx").toObject().value("msg_str").toString();
    QCOMPARE(messages, (QStringList{"81010B070119040014001400280081FF", "8101010608FF"}));
    // The length counts hex characters, not bytes: 16 bytes make 32.
    QCOMPARE(texts.at(0).value("comdmicx").toObject().value("msg_len").toInt(), 32);
    // The complete text: unlike set_stream_pic, this command has no llssid or llauth field.
    QCOMPARE(raw.at(0), QStringLiteral(R"({"cmd":"comdmicx","comdmicx":{"msg_str":"81010B070119040014001400280081FF","msg_len":32}})"));
    // Only the size is checked after reading back, because the fake camera answers with its
    // original table and hole 2 would not show the new value.
    QCOMPARE(dialog.table().size(), 5);
}

// The unmoved values in params are those sliderCommands sets before showing the dialog: picture
// values 11, 22, 33, 44 and gains 1 to 4. The value in each row has to differ from its preset,
// since a QSlider reports only a real change.
void TstAirlinkCommands::sliderCommands_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QJsonObject>("params");
    QTest::newRow("saturation") << "saturation_slider" << 40 << QStringList{"set_image"}
                                << QJsonObject{{"chnn", 0}, {"bright", 11}, {"contrast", 22}, {"saturation", 40}, {"hue", 44}};
    QTest::newRow("gain gr") << "gain_gr_slider" << 3000 << QStringList{"set_img_awb"}
                             << QJsonObject{{"chnn", 0}, {"awb", "manual"}, {"b", 1}, {"gb", 2}, {"gr", 3000}, {"r", 4}};
    // The bit rate goes to the camera only through the plug-in after OK.
    QTest::newRow("bit rate") << "bitrateSlider" << 4096 << QStringList{} << QJsonObject{};
}

// Values set before the dialog is shown send nothing; after two shows a move
// sends one command holding all four values of its group.
void TstAirlinkCommands::sliderCommands()
{
    QFETCH(QString, slider);
    QFETCH(int, value);
    QFETCH(QStringList, commands);
    QFETCH(QJsonObject, params);
    ORVIK::PLUGIN::PropertyDlg dialog;
    dialog.setId(int(m_handle));
    received();
    dialog.setGainB(1);
    dialog.setGainGB(2);
    dialog.setGainGR(3);
    dialog.setGainR(4);
    dialog.setBrightness(11);
    dialog.setContrast(22);
    dialog.setSaturation(33);
    dialog.setHue(44);
    dialog.setBitrate(2048);
    // Showing twice guards against work that is repeated with each show: a second connection of a
    // slider, for example, would make one move send two commands, and the comparison of sent would
    // fail.
    dialog.show();
    dialog.hide();
    dialog.show();
    QVERIFY(received().isEmpty());
    auto *moved = dialog.findChild<QSlider *>(slider);
    QVERIFY(moved);
    moved->setValue(value);
    QStringList sent;
    QJsonObject last;
    for (const QJsonObject &text : received()) {
        sent << text.value("cmd").toString();
        last = text.value(sent.last()).toObject();
    }
    // For the bit rate both sides are empty: nothing is sent, and last keeps its empty default.
    QCOMPARE(sent, commands);
    QCOMPARE(last, params);
    // Derives the name of the edit box beside the slider: gain_gr_slider gives gain_gr_edit,
    // saturation_slider gives saturationEdit, and the bit rate has a name of its own. The slider
    // name is copied first because replace changes the string it is called on.
    const QString edit = slider == QLatin1String("bitrateSlider") ? QStringLiteral("editBitrate")
                         : slider.startsWith(QLatin1String("gain_"))
                             ? QString(slider).replace(QLatin1String("_slider"), QLatin1String("_edit"))
                             : slider.left(slider.indexOf('_')) + QLatin1String("Edit");
    QCOMPARE(dialog.findChild<QLineEdit *>(edit)->text(), QString::number(value));
}

namespace {

// At file scope because a Qt message handler is a plain function and cannot carry an object of its
// own.
QStringList s_log;

// While installed it takes the place of the previous handler, so messages are collected and not
// printed.
void collectLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_log << text;
}

} // namespace

// The slots are given by name and called through the meta-object. closeCamera is the expected
// number of CloseCamera signals, and also tells whether a warning box has to be answered.
void TstAirlinkCommands::settingSlots_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("result"); // of the sub-dialog
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QJsonObject>("params"); // of the setting command
    QTest::addColumn<int>("closeCamera");
    // What settingSlots enters in the address dialog, as the camera should get it. The quote and
    // the backslash in the gateway would break the JSON if they were not escaped.
    const QJsonObject ipv4{{"dhcp", "false"}, {"ip", "10.0.0.9"}, {"gateway", "g\"w\\1"},
                           {"netmask", "255.255.255.0"}, {"dns1", "10.0.0.1"}, {"dns2", ""}};
    QTest::newRow("wired, OK") << QByteArray("onSetWiredIP") << int(QDialog::Accepted)
                               << QStringList{"ipv4", "set_ipv4"} << ipv4 << 0;
    QTest::newRow("wired, cancelled") << QByteArray("onSetWiredIP") << int(QDialog::Rejected)
                                      << QStringList{"ipv4"} << QJsonObject() << 0;
    QTest::newRow("wireless address, OK") << QByteArray("onSetWirelessIP") << int(QDialog::Accepted)
                                          << QStringList{"wireless_ipv4", "set_wireless_ipv4"} << ipv4 << 1;
    QTest::newRow("wireless address, cancelled") << QByteArray("onSetWirelessIP") << int(QDialog::Rejected)
                                                 << QStringList{"wireless_ipv4"} << QJsonObject() << 0;
    QTest::newRow("Wi-Fi, OK") << QByteArray("onWirelessConfig") << int(QDialog::Accepted)
                               << QStringList{"wireless", "set_wireless"}
                               << QJsonObject{{"type", "sta"}, {"net", "5g"}, {"ssid", "lab \"2\""},
                                              {"passwd", "pa\"ss\\word"}, {"enc", "wpa2 psk"}}
                               << 0;
    QTest::newRow("Wi-Fi, cancelled") << QByteArray("onWirelessConfig") << int(QDialog::Rejected)
                                      << QStringList{"wireless"} << QJsonObject() << 0;
}

// Each button asks the camera, fills its sub-dialog from the answer and,
// after OK, sends the edited values (texts unchanged through their escapes).
// Only a changed wireless address warns and closes the camera.
void TstAirlinkCommands::settingSlots()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, result);
    QFETCH(QStringList, commands);
    QFETCH(QJsonObject, params);
    QFETCH(int, closeCamera);
    ORVIK::PLUGIN::PropertyDlg dialog;
    dialog.setId(int(m_handle));
    QSignalSpy close(&dialog, &ORVIK::PLUGIN::PropertyDlg::CloseCamera);
    received();
    QStringList shown; // what the sub-dialog was filled with
    TvTest::ScriptedDialogs dialogs;
    // Serves both kinds of sub-dialog and tells them apart by cast. The values filled in from the
    // camera are read before they are overwritten, otherwise shown would hold the test's own
    // input.
    dialogs.answerDialogResult(result, [&](QDialog *sub) {
        if (auto *ipv4 = qobject_cast<ORVIK::PLUGIN::SetIPv4Dialog *>(sub)) {
            QString ip, gateway, netmask, dns1, dns2;
            bool dhcp = false;
            ipv4->getIPv4(ip, dhcp, gateway, netmask, dns1, dns2);
            shown = QStringList{ip, dhcp ? "true" : "false", gateway, netmask, dns1, dns2};
            ipv4->setIPv4("10.0.0.9", false, "g\"w\\1", "255.255.255.0", "10.0.0.1", "");
        } else if (auto *wifi = qobject_cast<ORVIK::PLUGIN::Wireless_Cfg_Dialog *>(sub)) {
            QString type, net, ssid, passwd, enc;
            wifi->getWireless(type, net, ssid, passwd, enc);
            shown = QStringList{type, net, ssid, passwd, enc};
            wifi->setWireless("sta", "5g", "lab \"2\"", "pa\"ss\\word", "wpa2 psk");
        }
    });
    // The warning is a second dialog after the sub-dialog, so its answer is queued second.
    if (closeCamera)
        dialogs.answerButton(QMessageBox::Ok);
    s_log.clear();
    // Collects messages only while the slot runs. The previous handler is put back before the
    // checks that follow.
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    // Returns false if the dialog has no slot of that name. The dialog lives in this thread, so
    // the call runs at once and is over, sub-dialogs included, when it returns.
    QVERIFY(QMetaObject::invokeMethod(&dialog, slot.constData()));
    qInstallMessageHandler(previous);
    QString why;
    QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    if (closeCamera) {
        QCOMPARE(dialogs.shown().value(1).title, QStringLiteral("Close Camera"));
        QCOMPARE(dialogs.shown().value(1).text,
                 QStringLiteral("After changing the camera IP address, need close the camera"));
    }
    // Counts the dialogs actually shown, so a warning in a row that expects none fails the test.
    QCOMPARE(dialogs.shown().size(), closeCamera ? 2 : 1);
    if (slot == "onWirelessConfig")
        QCOMPARE(shown, (QStringList{"ap", "5g", "microscope", "camera-secret", "wpa2 psk"}));
    else
        QCOMPARE(shown, (QStringList{"127.0.0.1", "true", "127.0.0.254", "255.0.0.0", "127.0.0.53", ""}));

    QStringList sent;
    QJsonObject last;
    for (const QJsonObject &text : received()) {
        sent << text.value("cmd").toString();
        QCOMPARE(text.value("llssid").toString(), QStringLiteral("807391"));
        // The second command is the setting one; the first is the question that filled the
        // sub-dialog. After Cancel there is no second, and last stays empty like params in those
        // rows.
        if (sent.size() == 2)
            last = text.value(sent.last()).toObject();
    }
    QCOMPARE(sent, commands);
    QCOMPARE(last, params);
    QCOMPARE(close.count(), closeCamera);
    // Neither the password from the camera, nor the one typed in, nor the llssid value may turn up
    // in the log messages.
    for (const QString &line : s_log) {
        QVERIFY2(!line.contains("camera-secret") && !line.contains("pa\"ss") && !line.contains("807391"),
                 qPrintable(line));
    }
}

void TstAirlinkCommands::wirelessAddressRefused_data()
{
    QTest::addColumn<bool>("tooLong");
    // The command would pass what the camera takes: not sent, the user is told.
    QTest::newRow("too long for the camera") << true;
    // The camera went away while the sub-dialog was open (it stays closed:
    // keep this the last test that needs it).
    QTest::newRow("link refuses") << false;
}

// A wireless address accepted in the sub-dialog but not taken by the link
// still warns, and the camera is not closed.
void TstAirlinkCommands::wirelessAddressRefused()
{
    QFETCH(bool, tooLong);
    ORVIK::PLUGIN::PropertyDlg dialog;
    dialog.setId(int(m_handle));
    QSignalSpy close(&dialog, &ORVIK::PLUGIN::PropertyDlg::CloseCamera);
    received();
    TvTest::ScriptedDialogs dialogs;
    // Runs after the camera has answered the question but before the new address is sent, so
    // closing the camera here makes just the sending fail.
    dialogs.answerDialogResult(QDialog::Accepted, [&](QDialog *sub) {
        auto *ipv4 = qobject_cast<ORVIK::PLUGIN::SetIPv4Dialog *>(sub);
        QVERIFY(ipv4);
        if (tooLong)
            ipv4->setIPv4(QString(200, QLatin1Char('1')), false, "", "", "", "");
        else {
            m_plugin.camera->Close(m_handle);
            // The handle is gone; 0 keeps cleanupTestCase from closing it a second time.
            m_handle = 0;
        }
    });
    // One box warns in both rows; the address of 200 characters brings up one more. With the
    // sub-dialog that makes 2 dialogs shown, or 3.
    dialogs.answerButton(QMessageBox::Ok);
    if (tooLong)
        dialogs.answerButton(QMessageBox::Ok);
    dialog.onSetWirelessIP();
    QString why;
    QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    QCOMPARE(dialogs.shown().size(), tooLong ? 3 : 2);
    // Confirming the warning is not enough to close the camera: the address must also have been
    // taken.
    QCOMPARE(close.count(), 0);
    QStringList sent;
    for (const QJsonObject &text : received())
        sent << text.value("cmd").toString();
    // The question wireless_ipv4 may well be in the list; only the setting command must be
    // missing.
    QVERIFY2(!sent.contains("set_wireless_ipv4"), qPrintable(sent.join(',')));
}

// Also copes with a plug-in that was not loaded: the check fails on a null camera, and deleting a
// null object does nothing.
void TstAirlinkCommands::cleanupTestCase()
{
    if (m_plugin && m_handle)
        m_plugin.camera->Close(m_handle);
    // While the application exists: the plug-in ends the link's threads.
    delete m_plugin.object;
    // Clears the camera pointer too, which came from the object just deleted.
    m_plugin = TvTest::AirlinkPlugin();
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
TV_TEST_MAIN(TstAirlinkCommands)
#include "tst_airlinkcommands.moc"
