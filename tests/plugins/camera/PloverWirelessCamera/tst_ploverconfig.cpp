/*
 * Checks how the camera's settings are read, saved and edited. load() tests PloverConfig alone on
 * a file in the current folder; the other cases load a fresh plug-in from given bytes, act through
 * ICamera or its dialog, and then look at the results. Two views have to agree: the values the
 * running plug-in reports and the saved JSON. The plug-in cases share one configuration path, so
 * whatever they leave there beyond the file itself has to be removed by the case.
 */
#include "fixtures.h"
#include "ploverconfig.h"
#include "plovertestsupport.h"
#include "scripteddialogs.h"
#include "testkit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

using ORVIK::PLUGIN::PloverConfig;
using TvTest::PloverPlugin;

namespace {

// jq reads the file independently of Qt. Empty output on a timeout or a failed start makes the
// caller's comparison fail.
QByteArray jqOutput(const QStringList &arguments, const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("jq"), arguments + QStringList{file});
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// Broken JSON gives an empty object, so a bad file shows up as wrong values in the caller.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(TvTest::readFileBytes(path)).object();
}

} // namespace

class TestPloverConfig : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void brightnessFromPlugin();
    void setTargetBrightnessRewrites();
    void unreadableFileKeptAsBackup();
    void unwritableFile();
    void dialogLayout();
    void dialog_data();
    void dialog();
};

void TestPloverConfig::load_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QList<int>>("values"); // brightness, gain, expose, control port, rtsp port
    QTest::addColumn<QString>("password");

    using V = QList<int>;
    // Without a file the address has a default; in the rows below, a file that lacks a usable ip
    // gives an empty one instead. The other values fall back the same way in both cases.
    QTest::newRow("no file") << false << QByteArray() << "192.168.43.1" << V{50, 50, 50, 6789, 8554}
                             << "86903";
    QTest::newRow("brightness only") << true << QByteArray(R"({"brightness": 80})") << ""
                                     << V{80, 50, 50, 6789, 8554} << "86903";
    // The numbers differ so that swapped fields show: gain 7 and brightness 8 must come out as 8,
    // 7 in the column's order.
    QTest::newRow("everything")
        << true
        << QByteArray(R"({"ip":"10.0.0.9","gain":7,"brightness":8,"expose":9,"passwd":"x y",
                        "control_port":1000,"rtsp_port":2000})")
        << "10.0.0.9" << V{8, 7, 9, 1000, 2000} << "x y";
    // Values aren't converted: the string "7" and the fraction 1.5 both fall back to 50, each
    // field on its own.
    QTest::newRow("wrong types")
        << true << QByteArray(R"({"ip":5,"gain":"7","brightness":1.5,"expose":null,"passwd":3})")
        << "" << V{50, 50, 50, 6789, 8554} << "86903";
    // 0 and 70000 lie outside 1..65535, so each port gets its default.
    QTest::newRow("ports out of range") << true << QByteArray(R"({"control_port":0,"rtsp_port":70000})")
                                        << "" << V{50, 50, 50, 6789, 8554} << "86903";
    QTest::newRow("not JSON") << true << QByteArray("ip=1.2.3.4") << "" << V{50, 50, 50, 6789, 8554}
                              << "86903";
    // Same bytes as the first row, but the file exists, so the address is empty and not
    // 192.168.43.1.
    QTest::newRow("empty file") << true << QByteArray() << "" << V{50, 50, 50, 6789, 8554} << "86903";
    QTest::newRow("array") << true << QByteArray("[1,2]") << "" << V{50, 50, 50, 6789, 8554} << "86903";
}

void TestPloverConfig::load()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ip);
    QFETCH(QList<int>, values);
    QFETCH(QString, password);
    const QString path = QDir::current().filePath("load.config");
    QFile::remove(path);
    if (exists)
        QVERIFY(TvTest::writeTextFile(path, bytes));
    const PloverConfig config = PloverConfig::load(path);
    QCOMPARE(config.ip, ip);
    QCOMPARE((QList<int>{config.brightness, config.gain, config.expose, config.controlPort,
                         config.rtspPort}),
             values);
    QCOMPARE(config.password, password);
    if (exists)
        QCOMPARE(TvTest::readFileBytes(path), bytes); // reading changes nothing
}

void TestPloverConfig::brightnessFromPlugin()
{
    const QByteArray bytes(R"({"brightness": 80})");
    const PloverPlugin plugin = TvTest::loadPloverRaw(&bytes);
    QVERIFY2(plugin, qPrintable(plugin.error));
    QCOMPARE(plugin.camera->GetTargetBrightness(0), 80);
    QCOMPARE(plugin.object->property("cameraIp").toString(), QString());
    // An empty IP is no address: Open answers 0 without dialling.
    QCOMPARE(plugin.camera->Open(TvTest::kPloverDeviceName), ORVIK::INTERFACES::DeviceHandle(0));
}

// A save merges into the object that was read: keys the plug-in doesn't use, such as note,
// survive, and the missing gain and expose are filled in with 50.
void TestPloverConfig::setTargetBrightnessRewrites()
{
    const QByteArray bytes(R"({"ip":"127.0.0.1","brightness":80,"passwd":"pw-kept","note":"mine"})");
    const PloverPlugin plugin = TvTest::loadPloverRaw(&bytes);
    QVERIFY2(plugin, qPrintable(plugin.error));
    // Not open: false, but the brightness is stored and saved.
    QVERIFY(!plugin.camera->SetTargetBrightness(0, 200));
    QCOMPARE(plugin.camera->GetTargetBrightness(0), 200);
    const QString path = TvTest::ploverConfigPath();
    const QJsonObject object = readObject(path);
    QCOMPARE(object.value("brightness").toInt(), 200);
    QCOMPARE(object.value("gain").toInt(), 50);
    QCOMPARE(object.value("expose").toInt(), 50);
    QCOMPARE(object.value("ip").toString(), QString("127.0.0.1"));
    QCOMPARE(object.value("passwd").toString(), QString("pw-kept"));
    QCOMPARE(object.value("note").toString(), QString("mine"));
    // The owner may read and write, group and others nothing, since the file holds a password. Qt
    // reports the rights of the current user beside those of the owner, hence both pairs.
    QCOMPARE(QFileInfo(path).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);
    QVERIFY(TvTest::readFileBytes(path).contains("\n    \"")); // indented
    // QSKIP leaves the function, so this check comes last, after those that need no jq.
    if (QStandardPaths::findExecutable("jq").isEmpty())
        QSKIP("jq is not installed");
    QCOMPARE(jqOutput({".brightness,.gain,.expose"}, path), QByteArray("200\n50\n50\n"));
}

// The text can't be parsed, so the plug-in starts without an address. Its first save would destroy
// what the user wrote; the old bytes must therefore turn up in the .bak file.
void TestPloverConfig::unreadableFileKeptAsBackup()
{
    const QByteArray bytes("{\"ip\": \"127.0.0.1\", broken");
    const PloverPlugin plugin = TvTest::loadPloverRaw(&bytes);
    QVERIFY2(plugin, qPrintable(plugin.error));
    QCOMPARE(plugin.object->property("cameraIp").toString(), QString());
    QVERIFY(!plugin.camera->SetTargetBrightness(0, 10));
    const QString path = TvTest::ploverConfigPath();
    QCOMPARE(TvTest::readFileBytes(path + ".bak"), bytes);
    QCOMPARE(readObject(path).value("brightness").toInt(), 10);
    // loadPloverRaw() clears the configuration but not this backup.
    QFile::remove(path + ".bak");
}

void TestPloverConfig::unwritableFile()
{
    const QByteArray bytes(R"({"ip":"127.0.0.1"})");
    const PloverPlugin plugin = TvTest::loadPloverRaw(&bytes);
    QVERIFY2(plugin, qPrintable(plugin.error));
    const QString path = TvTest::ploverConfigPath();
    QVERIFY(QFile::remove(path));
    // Blocking the path this way makes the save fail even for an account that ignores file
    // permissions.
    QVERIFY(QDir().mkdir(path)); // a folder where the file goes
    QVERIFY(!plugin.camera->SetTargetBrightness(0, 12));
    // The failed save doesn't undo the change in memory.
    QCOMPARE(plugin.camera->GetTargetBrightness(0), 12);
    QVERIFY(QFileInfo(path).isDir());
    // rmdir() works on an empty folder, so this also shows that nothing was left inside; and a
    // folder kept here would stop the next case from writing its file.
    QVERIFY(QDir().rmdir(path));
}

void TestPloverConfig::dialogLayout()
{
    const QByteArray bytes(R"({"ip":"127.0.0.5","passwd":"hidden-pw"})");
    const PloverPlugin plugin = TvTest::loadPloverRaw(&bytes);
    QVERIFY2(plugin, qPrintable(plugin.error));
    TvTest::ScriptedDialogs dialogs;
    QString problems;
    // Runs inside ShowPropertyDlg(), where a failed QVERIFY would just leave the lambda. Failures
    // are gathered as text instead and checked after the dialog has closed.
    dialogs.answerDialogResult(QDialog::Rejected, [&problems](QDialog *d) {
        auto check = [&problems](bool ok, const char *what) {
            if (!ok)
                problems += QString::fromLatin1(what) + "; ";
        };
        check(d->objectName() == "setup_dialog", "object name");
        check(d->windowTitle() == "Plover Camera Config", "title");
        check(d->size() == QSize(400, 300), "size");
        auto *box = d->findChild<QDialogButtonBox *>("buttonBox");
        check(box && box->geometry() == QRect(30, 240, 341, 32) &&
                  box->standardButtons() == (QDialogButtonBox::Ok | QDialogButtonBox::Cancel) &&
                  box->orientation() == Qt::Horizontal,
              "buttonBox");
        auto *label = d->findChild<QLabel *>("label_ip");
        check(label && label->geometry() == QRect(42, 112, 111, 26) && label->text() == "Camera IP",
              "label_ip");
        auto *list = d->findChild<QComboBox *>("ipList");
        // The stored address is shown as edit text without joining the list, which keeps its
        // single entry.
        check(list && list->geometry() == QRect(170, 110, 141, 32) && list->isEditable() &&
                  list->count() == 1 && list->itemText(0) == "192.168.7.1" &&
                  list->currentText() == "127.0.0.5",
              "ipList");
        auto *password = d->findChild<QLineEdit *>("passwd");
        check(password && password->echoMode() == QLineEdit::Password && password->text().isEmpty(),
              "masked empty password");
        // Covers the combo box's inner line edit too, as an editable QComboBox has one as a child.
        for (QLineEdit *edit : d->findChildren<QLineEdit *>())
            check(!edit->text().contains("hidden-pw"), "password not shown");
    });
    plugin.camera->ShowPropertyDlg(nullptr);
    TV_VERIFY_DIALOGS(dialogs);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QCOMPARE(dialogs.shown().first().objectName, QString("setup_dialog"));
}

void TestPloverConfig::dialog_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("typedIp");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("message");

    QTest::newRow("cancel") << int(QDialog::Rejected) << "192.168.7.1" << "new-pw" << false
                            << "127.0.0.5" << "old-pw" << false;
    // An empty password field means keep the old one, since the dialog opens with that field
    // blank.
    QTest::newRow("ok 192.168.7.1") << int(QDialog::Accepted) << "192.168.7.1" << "" << true
                                    << "192.168.7.1" << "old-pw" << false;
    QTest::newRow("ok with a password") << int(QDialog::Accepted) << "127.0.0.9" << "new-pw" << true
                                        << "127.0.0.9" << "new-pw" << false;
    // A refused address discards the whole edit: the typed password isn't saved either.
    QTest::newRow("bad IP refused") << int(QDialog::Accepted) << "1.2.3.4/x" << "new-pw" << false
                                    << "127.0.0.5" << "old-pw" << true;
    QTest::newRow("host name refused") << int(QDialog::Accepted) << "camera.local" << "" << false
                                       << "127.0.0.5" << "old-pw" << true;
    QTest::newRow("empty refused") << int(QDialog::Accepted) << "" << "" << false << "127.0.0.5"
                                   << "old-pw" << true;
}

void TestPloverConfig::dialog()
{
    QFETCH(int, result);
    QFETCH(QString, typedIp);
    QFETCH(QString, typedPassword);
    QFETCH(bool, rewritten);
    QFETCH(QString, ip);
    QFETCH(QString, password);
    QFETCH(bool, message);
    // The odd spacing matters: a rewrite would change it, so equal bytes prove that the file still
    // has its old content.
    const QByteArray bytes("{\n  \"ip\" : \"127.0.0.5\", \"passwd\": \"old-pw\" }\n");
    const PloverPlugin plugin = TvTest::loadPloverRaw(&bytes);
    QVERIFY2(plugin, qPrintable(plugin.error));
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerDialogResult(result, [typedIp, typedPassword](QDialog *d) {
        if (auto *list = d->findChild<QComboBox *>("ipList"))
            list->setEditText(typedIp);
        if (auto *edit = d->findChild<QLineEdit *>("passwd"))
            edit->setText(typedPassword);
    });
    // The refusal brings up a message box during ShowPropertyDlg(), so its answer has to be queued
    // beforehand.
    if (message)
        dialogs.answerButton(QMessageBox::Ok);
    plugin.camera->ShowPropertyDlg(nullptr);
    TV_VERIFY_DIALOGS(dialogs);
    const QString path = TvTest::ploverConfigPath();
    // The running plug-in must take up the new address at once, without a reload.
    QCOMPARE(plugin.object->property("cameraIp").toString(), ip);
    if (!rewritten) {
        QCOMPARE(TvTest::readFileBytes(path), bytes);
        return;
    }
    const QJsonObject object = readObject(path);
    QCOMPARE(object.value("ip").toString(), ip);
    QCOMPARE(object.value("passwd").toString(), password);
    QCOMPARE(QFileInfo(path).permissions(),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser);
    // No text shown on the way may give away the password.
    for (const ORVIK::UI::DialogRequest &shown : dialogs.shown())
        QVERIFY(!shown.text.contains(password));
}

TV_TEST_MAIN(TestPloverConfig)
#include "tst_ploverconfig.moc"
