/*
 * Checks what the dock writes to and reads from its three kinds of parameter file: the camera
 * parameter file, the fluorescence file with one set for each channel, and the file kept beside an
 * image. Values travel from the pages into a set and on to JSON, and back through a lenient
 * reader, a clamp and the camera's setters. The fake camera logs its calls, so most tests clear
 * the log after opening and then look at what a load sent. Dialogs are scripted before the call
 * that shows them. Two tests use a simulated UVC camera instead and are skipped where it is not
 * available.
 */
#include "testkit.h"

#include "cameracontrol.h"
#include "cameradockfixture.h"
#include "cameradockhost.h"
#include "cameramanager.h"
#include "cameraparameterset.h"
#include "captureandrecord.h"
#include "exposure.h"
#include "fixtures.h"
#include "flip.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSpinBox>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;

// Lets QFETCH carry whole sets as table columns.
Q_DECLARE_METATYPE(CameraParameterSet)

namespace {

// The fourteen keys of a plain set, in the order QJsonObject::keys() returns them: sorted, with
// upper case before lower case. A new key must go in at its sorted place, or the comparisons fail.
const QStringList kBasic = {"TempTint", "autoae", "autoawb", "bflip", "bmirror", "brightness",
                            "camera_name", "expose", "gain", "gamma", "preview_height",
                            "preview_width", "stillcap_height", "stillcap_width"};

// Text that does not parse, or whose root is not an object, gives an empty object. Callers
// therefore check for the keys they expect and do not take an empty result as a sign of success.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(TvTest::readFileBytes(path)).object();
}

// Gives the form the fake camera's configuration takes: one inner array of width and height for
// each size, such as [[640,480],[1280,720]].
QJsonArray sizes(std::initializer_list<QSize> list)
{
    QJsonArray array;
    for (const QSize &size : list)
        array.append(QJsonArray{size.width(), size.height()});
    return array;
}

// A camera with two preview and two still sizes, exposure 0 to 1000 and
// white-balance gains.
QString installCamera(const QString &family = QStringLiteral("FakeCam"))
{
    // The limits matter to the tests below: 1000 is the exposure a too large value is clamped to,
    // and sizes outside these two lists must not be applied.
    return DockTest::installCamera(
        {{"family", family},
         {"width", 640},
         {"height", 480},
         {"previewSizes", sizes({QSize(640, 480), QSize(1280, 720)})},
         {"captureSizes", sizes({QSize(640, 480), QSize(2592, 1944)})},
         {"exposeRange", QJsonArray{0, 1000}},
         {"parameters", QJsonObject{{"WB_RED", 11}, {"WB_GREEN", 12}, {"WB_BLUE", 13}}}});
}

// Keeps the calls that change a camera value, such as "SetGain 1 20", and drops the ones that only
// register callbacks or pass on microscope information. An empty result means that no stored value
// reached the camera.
QStringList setterCalls(const QStringList &log)
{
    QStringList calls;
    for (const QString &line : log) {
        if (line.startsWith("Set") && !line.startsWith("SetCallback") &&
            !line.startsWith("SetCaptureCallback") && !line.startsWith("SetMicroscopeInfo"))
            calls.append(line);
    }
    return calls;
}

// Wraps a set under "gen", the key that the camera parameter file and the image files use.
QString gen(const QJsonObject &set)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"gen", set}}).toJson());
}

} // namespace

// File names are relative to the current folder, where the dock looks too. The reset around each
// test keeps one test's files from being read by the next.
class TestCameraControlFiles : public QObject
{
    Q_OBJECT

private slots:
    void init() { DockTest::resetAll(); }
    void cleanup() { DockTest::resetAll(); }

    void readerIsLenientAndClamps_data();
    void readerIsLenientAndClamps();
    void autoSaveWritesGenAndKeepsNamedSets();
    void unparsableFileIsKeptOnce_data();
    void unparsableFileIsKeptOnce();
    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
    void readsCreateNoFile();
    void imageFileKeepsFirstNameAndWB();
    void imageFileNeedsItsSetting();
    void unparsableImageFileIsLeftAlone();
    void neverAppliedCameraName_data();
    void neverAppliedCameraName();
    void outsideValuesAreClamped();
    void storedControlsShownAfterPlay();
    void shownControlsAreTheCamerasAndTheFiles();
    void onlyListedSizesAreApplied();
    void imageFileNeedsOpenCamera();
    void fluoChannelSetsAndSwitching();
};

// Each row gives one JSON set and two expectations: the set as read, and the same set after
// clamping. Reading keeps odd values, and only the clamp knows the camera's exposure range.
void TestCameraControlFiles::readerIsLenientAndClamps_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<CameraParameterSet>("read");
    QTest::addColumn<CameraParameterSet>("clamped"); // for a camera of 0-1000

    // The default set is what remains when nothing usable is read. A value of the wrong type
    // counts as missing, so the text "12" does not become a gain of 12 and a JSON true does not
    // switch bflip on.
    CameraParameterSet zero;
    QTest::newRow("empty set") << QByteArray("{}") << zero << zero;
    QTest::newRow("wrong types")
        << QByteArray(R"({"camera_name": 5, "gain": "12", "bflip": true, "expose": [1],
                          "objectname": {}, "preview_width": null})")
        << zero << zero;

    // Numbers beyond the range of int stop at its ends and do not wrap: a gain of 1e12 reads as
    // INT_MAX and a brightness of -1e12 as INT_MIN. Exposure is a double and keeps 1e9.
    CameraParameterSet big;
    big.gain = INT_MAX;
    big.brightness = INT_MIN;
    big.gamma = 300;
    big.expose = 1e9;
    big.previewWidth = -5;
    // The clamp brings gain to 255, brightness to 0, gamma to 100 and exposure to the camera's
    // 1000. The preview width stays at -5, since sizes are checked against the camera's list when
    // they are applied.
    CameraParameterSet bigClamped = big;
    bigClamped.gain = 255;
    bigClamped.brightness = 0;
    bigClamped.gamma = 100;
    bigClamped.expose = 1000;
    QTest::newRow("huge and negative")
        << QByteArray(R"({"gain": 1e12, "brightness": -1e12, "gamma": 300, "expose": 1e9,
                          "preview_width": -5})")
        << big << bigClamped;

    // Whole-number fields drop the fraction, so 12.9 becomes 12. Switches do the same before they
    // are tested: 2 is on, but 0.5 becomes 0 and is off. Exposure and scale keep their fractions.
    CameraParameterSet fractions;
    fractions.gain = 12;
    fractions.bflip = true;
    fractions.bmirror = false;
    fractions.expose = 0.25;
    fractions.cameraName = "Cam";
    fractions.measureScale = 1.5;
    QTest::newRow("fractions and switches")
        << QByteArray(R"({"gain": 12.9, "bflip": 2, "bmirror": 0.5, "expose": 0.25,
                          "camera_name": "Cam", "measurescale": 1.5})")
        << fractions << fractions;
}

void TestCameraControlFiles::readerIsLenientAndClamps()
{
    QFETCH(QByteArray, json);
    QFETCH(CameraParameterSet, read);
    QFETCH(CameraParameterSet, clamped);

    const CameraParameterSet got = CameraParameterSet::fromJson(QJsonDocument::fromJson(json).object());
    // Both results go through the same comparisons, field by field, so that a failure names the
    // field that differs.
    for (const auto &pair : {qMakePair(got, read), qMakePair(got.clampedFor({0, 1000}), clamped)}) {
        QCOMPARE(pair.first.cameraName, pair.second.cameraName);
        QCOMPARE(pair.first.bflip, pair.second.bflip);
        QCOMPARE(pair.first.bmirror, pair.second.bmirror);
        QCOMPARE(pair.first.expose, pair.second.expose);
        QCOMPARE(pair.first.gain, pair.second.gain);
        QCOMPARE(pair.first.gamma, pair.second.gamma);
        QCOMPARE(pair.first.brightness, pair.second.brightness);
        QCOMPARE(pair.first.previewWidth, pair.second.previewWidth);
        QCOMPARE(pair.first.objectName, pair.second.objectName);
        QCOMPARE(pair.first.measureScale, pair.second.measureScale);
    }
    // No usable range (no camera): exposure stays.
    QCOMPARE(got.clampedFor({0, 0}).expose, read.expose);
}

// An automatic save replaces only the "gen" set. Sets stored under other names must come through
// unchanged, even when "gen" holds something that is not an object.
void TestCameraControlFiles::autoSaveWritesGenAndKeepsNamedSets()
{
    const QJsonObject named{{"expose", 5}, {"WB_RED", 3}};
    QVERIFY(TvTest::writeJsonFile("cameraparameter", QJsonObject{{"mine", named}}));
    // The saved camera name comes from this setting. No camera is open in this test.
    SettingsManager::instance()->last_camere_name = "Fake A";
    CameraControl dock;
    dock.exposurePage()->SetBrightness(99);
    // No answer is queued, so a dialog during the save would make the check below fail.
    TvTest::ScriptedDialogs dialogs;
    dock.AutoSaveCameraparameter();
    TV_VERIFY_DIALOGS(dialogs);

    const QString python = TvTest::pythonWith("json");
    // A second JSON reader confirms that the file is valid outside Qt as well. Without a Python
    // that has the json module this part is passed over, and the Qt checks below still run.
    if (!python.isEmpty()) {
        QProcess probe;
        probe.start(python, {"-c", "import json;print(sorted(json.load(open('cameraparameter'))['gen']))"});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QStringList quoted;
        // Builds the text Python prints for a list of strings, with single quotes and a comma and
        // space between entries: ['TempTint', 'autoae', and so on. Python's sorted puts upper case
        // first too, so the order of kBasic fits.
        for (const QString &key : kBasic)
            quoted.append("'" + key + "'");
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
                 "[" + quoted.join(", ") + "]");
    }
    const QJsonObject root = readObject("cameraparameter");
    QStringList keys = root.value("gen").toObject().keys();
    QCOMPARE(keys, kBasic);
    QCOMPARE(root.value("mine").toObject(), named);
    QCOMPARE(root.value("gen").toObject().value("camera_name").toString(), QString("Fake A"));
    QCOMPARE(root.value("gen").toObject().value("brightness").toInt(), 99);
    // The old file could be parsed, so there was no reason to put a copy aside.
    QVERIFY(!QFile::exists("cameraparameter.bak"));

    // A "gen" that is no object is replaced; the named set stays.
    QVERIFY(TvTest::writeJsonFile("cameraparameter", QJsonObject{{"gen", 7}, {"mine", named}}));
    dock.AutoSaveCameraparameter();
    QCOMPARE(readObject("cameraparameter").value("gen").toObject().keys(), kBasic);
    QCOMPARE(readObject("cameraparameter").value("mine").toObject(), named);
}

// Each row names the operation that writes, the file it writes to, the bytes found there and the
// key it must write.
void TestCameraControlFiles::unparsableFileIsKeptOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("set"); // the key written

    // The text breaks off inside "mine". The array and the number in the other rows are valid
    // JSON, but their root is not an object, so they are handled in the same way.
    const QByteArray broken("{\"gen\": {\"expose\": 5}, \"mine\": {");
    const QByteArray array("[1, 2, 3]");
    QTest::newRow("autosave, not JSON") << "autosave" << "cameraparameter" << broken << "gen";
    QTest::newRow("autosave, array") << "autosave" << "cameraparameter" << array << "gen";
    QTest::newRow("change, not JSON") << "change" << "fluo_cameraparameter" << broken << "";
    QTest::newRow("change, number") << "change" << "fluo_cameraparameter" << QByteArray("42") << "";
    QTest::newRow("channel, array") << "channel" << "fluo_cameraparameter" << array << "red";
}

// A write that meets contents it cannot extend puts them aside as .bak, tells the user once and
// starts a new file. The second run then finds a readable file.
void TestCameraControlFiles::unparsableFileIsKeptOnce()
{
    QFETCH(QString, operation);
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, set);

    QVERIFY(!installCamera().isEmpty());
    QVERIFY(TvTest::writeTextFile(file, bytes));
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    // Captures by reference so that the same operation can run twice on the same dock.
    auto run = [&] {
        if (operation == "autosave")
            dock.AutoSaveCameraparameter();
        else if (operation == "change")
            dock.OnCameraParameterChange();
        else
            dock.onChangeFluoChannel(set);
    };
    {
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        run();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 1);
        // The message has to name the backup, so that the user can find the old contents.
        QVERIFY(dialogs.shown().first().text.contains(file + ".bak"));
    }
    // The copy is compared byte for byte, since the old contents might still be repaired by hand.
    QCOMPARE(TvTest::readFileBytes(file + ".bak"), bytes);
    const QJsonObject root = readObject(file);
    // Only the new set is in the file: nothing is rescued from the old text, although "gen" was
    // complete in the broken one.
    QCOMPARE(root.keys(), QStringList{set});
    QCOMPARE(root.value(set).toObject().keys(), kBasic);

    // The file reads now: nothing more to keep or tell.
    TvTest::ScriptedDialogs quiet;
    // With no answer queued, a second message would fail the check, and a second backup would
    // replace the original bytes with the new file's.
    run();
    TV_VERIFY_DIALOGS(quiet);
    QCOMPARE(TvTest::readFileBytes(file + ".bak"), bytes);
}

// The load has its own message, while the three operations that write share one. Each runs against
// a path that cannot be opened as a file.
void TestCameraControlFiles::unreadableFileIsReported_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    const QString openFailed = "Open the settings file failed!:";
    const QString loadFailed = "Load camera parameter failed.";
    QTest::newRow("autosave") << "autosave" << "cameraparameter" << openFailed;
    QTest::newRow("load at open") << "load" << "cameraparameter" << loadFailed;
    QTest::newRow("change") << "change" << "fluo_cameraparameter" << openFailed;
    QTest::newRow("channel") << "channel" << "fluo_cameraparameter" << openFailed;
}

void TestCameraControlFiles::unreadableFileIsReported()
{
    QFETCH(QString, operation);
    QFETCH(QString, file);
    QFETCH(QString, message);

    QVERIFY(!installCamera().isEmpty());
    // A folder in the file's place cannot be read or replaced.
    QVERIFY(QDir().mkpath(file));
    // Set up before the dock is built, because with the camera parameter file in question the
    // first message already appears during construction.
    TvTest::ScriptedDialogs dialogs;
    // The sets page reads the camera parameter file when it is made.
    const bool sets = file == "cameraparameter";
    if (sets)
        dialogs.answerButton(QMessageBox::Ok);
    dialogs.answerButton(QMessageBox::Ok);
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    if (operation == "autosave")
        dock.AutoSaveCameraparameter();
    else if (operation == "load")
        dock.LoadCameraparameter();
    else if (operation == "change")
        dock.OnCameraParameterChange();
    else
        dock.onChangeFluoChannel("red");
    TV_VERIFY_DIALOGS(dialogs);
    // The dialog under test is the last one. For the camera parameter file it follows the one from
    // construction, which makes two; for the fluorescence file it is the only one.
    QCOMPARE(dialogs.shown().size(), sets ? 2 : 1);
    QVERIFY2(dialogs.shown().last().text.startsWith(message), qPrintable(dialogs.shown().last().text));
    QCOMPARE(dialogs.shown().last().icon, QMessageBox::Warning);
    // The failed operation must leave what stood in the file's place.
    QVERIFY(QFileInfo(file).isDir());
    // Frees the name again, as the next row needs a file or folder of its own choice there.
    QDir(file).removeRecursively();
}

// Reading a missing file must not leave an empty one behind. Of the three calls only the channel
// change writes, because the dock stores the current values for a channel when there is no file
// yet.
void TestCameraControlFiles::readsCreateNoFile()
{
    QVERIFY(!installCamera().isEmpty());
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    TvTest::ScriptedDialogs dialogs;
    // A single answer covers the three calls; the message it belongs to comes from the first, the
    // load of the missing camera parameter file.
    dialogs.answerButton(QMessageBox::Ok);
    dock.LoadCameraparameter();
    dock.onChangeFluoChannel("red"); // an empty file gets the channel's set
    dock.LoadCameraparameterFile(QDir::current().filePath("none.png.ocam"));
    TV_VERIFY_DIALOGS(dialogs);
    QVERIFY(dialogs.shown().first().text.startsWith("Load camera parameter failed."));
    QVERIFY(!QFile::exists("cameraparameter"));
    QVERIFY(!QFile::exists("none.png.ocam"));
    QCOMPARE(readObject("fluo_cameraparameter").keys(), QStringList{"red"});
}

// An image's file records the conditions of the first save. A later save may update ordinary
// controls such as gain, but not the camera name or the white-balance gains.
void TestCameraControlFiles::imageFileKeepsFirstNameAndWB()
{
    const QString camera = installCamera();
    QVERIFY(!camera.isEmpty());
    SettingsManager::instance()->enable_save_picture_param = true;
    CameraControl dock;
    // The host is filled by position: six empty hooks, then the one that supplies the calibration.
    // A hook added before it would shift this one and has to be matched here.
    dock.setHost(CameraDockHost{{}, {}, {}, {}, {}, {}, [] {
        return CameraDockHost::Calibration{"10X", "0.5X", 0.75};
    }});
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    SettingsManager::instance()->last_camere_name = "First";
    const QString path = QDir::current().filePath("cells.png.ocam");

    dock.SaveCameraparameter(path);
    QJsonObject set = readObject(path).value("gen").toObject();
    // The fourteen keys of kBasic and six more, among them the white-balance gains and the object
    // name, lens name and scale from the calibration.
    QCOMPARE(set.size(), 20);
    QCOMPARE(set.value("camera_name").toString(), QString("First"));
    QCOMPARE(set.value("WB_RED").toInt(), 11);
    QCOMPARE(set.value("WB_BLUE").toInt(), 13);
    QCOMPARE(set.value("objectname").toString(), QString("10X"));
    QCOMPARE(set.value("lensname").toString(), QString("0.5X"));
    QCOMPARE(set.value("measurescale").toDouble(), 0.75);

    // Name, white-balance gain and gain all change before the second save, so the file shows which
    // of them are kept and which follow.
    SettingsManager::instance()->last_camere_name = "Second";
    CameraManager::instance()->SetParameter("WB_RED", 99);
    dock.exposurePage()->SetGain(42);
    dock.SaveCameraparameter(path);
    set = readObject(path).value("gen").toObject();
    QCOMPARE(set.size(), 20);
    QCOMPARE(set.value("camera_name").toString(), QString("First"));
    QCOMPARE(set.value("WB_RED").toInt(), 11);
    // The gain has moved on to 42, which shows that the second save did write and that the kept
    // values are not just a save that was left out.
    QCOMPARE(set.value("gain").toInt(), 42);
}

// With the setting off, a save for an image does nothing, even with a camera open and a valid
// path.
void TestCameraControlFiles::imageFileNeedsItsSetting()
{
    QVERIFY(!installCamera().isEmpty());
    SettingsManager::instance()->enable_save_picture_param = false;
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    dock.SaveCameraparameter(QDir::current().filePath("cells.png.ocam"));
    QVERIFY(!QFile::exists("cells.png.ocam"));
}

// In contrast to the other two files, an image's file that cannot be read is neither replaced nor
// copied to .bak, and no dialog appears.
void TestCameraControlFiles::unparsableImageFileIsLeftAlone()
{
    SettingsManager::instance()->enable_save_picture_param = true;
    CameraControl dock;
    // One text that is not JSON at all and one that is valid JSON with an array at its root.
    for (const QByteArray &bytes : {QByteArray("not json"), QByteArray("[1]")}) {
        QVERIFY(TvTest::writeTextFile("cells.png.ocam", bytes));
        TvTest::ScriptedDialogs dialogs;
        dock.SaveCameraparameter(QDir::current().filePath("cells.png.ocam"));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(TvTest::readFileBytes("cells.png.ocam"), bytes);
        QVERIFY(!QFile::exists("cells.png.ocam.bak"));
    }
}

// One row for each way a stored set can reach the camera: on opening, from an image and on
// changing the channel.
void TestCameraControlFiles::neverAppliedCameraName_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("camera parameter file") << "cameraparameter";
    QTest::newRow("image parameter file") << "cells.png.ocam";
    QTest::newRow("fluorescence file") << "fluo_cameraparameter";
}

// A set stored under one particular camera name must not be applied, whichever file it comes from.
// The set holds ordinary values that would otherwise show up as setter calls.
void TestCameraControlFiles::neverAppliedCameraName()
{
    QFETCH(QString, file);
    const QString camera = installCamera();
    QVERIFY(!camera.isEmpty());
    const QJsonObject set{{"camera_name", "Orvik HD Wi-Fi Camera"}, {"expose", 50}, {"gain", 9},
                          {"bflip", 1}, {"preview_width", 1280}, {"preview_height", 720}};
    // Stored under both keys, because the channel change looks for "red" while the other two loads
    // look for "gen".
    QVERIFY(TvTest::writeJsonFile(file, QJsonObject{{"gen", set}, {"red", set}}));
    // With the setting off, opening would not apply the file anyway, and the first row would pass
    // for the wrong reason.
    SettingsManager::instance()->enable_save_camera_param = true;
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    // Cleared after the open, so that only calls caused by the load are compared.
    DockTest::clearCallLog(camera);
    if (file == "cameraparameter")
        dock.OnCameraOpen();
    else if (file == "fluo_cameraparameter")
        dock.onChangeFluoChannel("red");
    else
        dock.LoadCameraparameterFile(QDir::current().filePath(file));
    // Comparing with an empty list, and not just testing for emptiness, makes a failure show the
    // call that slipped through.
    QCOMPARE(setterCalls(DockTest::callLog(camera)), QStringList());
}

// Values from a file can be far outside what the camera takes. They are limited before the first
// setter call, not corrected afterwards.
void TestCameraControlFiles::outsideValuesAreClamped()
{
    const QString camera = installCamera();
    QVERIFY(!camera.isEmpty());
    const QString path = QDir::current().filePath("cells.png.ocam");
    // Each value lies beyond one end of its range: 1e9 becomes 1000, 999 becomes 255, -5 becomes 0
    // and 300 becomes 255.
    QVERIFY(TvTest::writeTextFile(
        path, gen({{"expose", 1e9}, {"gain", 999}, {"gamma", -5}, {"brightness", 300}}).toUtf8()));
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    DockTest::clearCallLog(camera);
    dock.LoadCameraparameterFile(path);
    const QStringList log = DockTest::callLog(camera);
    QVERIFY(log.contains("SetExposeValue 1 1000"));
    QVERIFY(log.contains("SetGain 1 255"));
    QVERIFY(log.contains("SetGammaValue 1 0"));
    QVERIFY(log.contains("SetTargetBrightness 1 255"));
    // Looks at each call, not only the last, so a large value that is sent first and then
    // corrected fails too. section(' ', 2) cuts "SetGain 1 255" down to "255".
    for (const QString &line : DockTest::callsOf(log, "SetExposeValue 1 "))
        QVERIFY2(line.section(' ', 2).toDouble() <= 1000, qPrintable(line));
    for (const QString &line : DockTest::callsOf(log, "SetGain 1 "))
        QVERIFY2(line.section(' ', 2).toInt() <= 255, qPrintable(line));

    // JSON holds no infinity or NaN, but the thirteen-value entry can get one.
    for (double bad : {qInf(), -qInf(), qQNaN()}) {
        DockTest::clearCallLog(camera);
        // The second argument is the exposure and the seventh the gain. An exposure that is not
        // finite is left out while the gain of 3 still goes through. Limits alone would not do for
        // NaN, because each comparison with it is false.
        dock.LoadCameraparameter(false, bad, 100, 50, 3000, false, 3, false, false, 0, 0, 0, 0);
        const QStringList second = DockTest::callLog(camera);
        QVERIFY(second.contains("SetGain 1 3"));
        QCOMPARE(DockTest::callsOf(second, "SetExposeValue"), QStringList());
    }
}

// The camera host over the built DirectShow plug-in (its folder is only read).
#define REQUIRE_SIMULATED_UVC_CAMERA()                                                          \
    do {                                                                                       \
        if (qgetenv("TV_SIMULATED_DEVICES") != "1")                                            \
            QSKIP("TV_SIMULATED_DEVICES=1 is not set");                                        \
        const QString plugins = TvTest::binDir() + QStringLiteral("/Plugins");                 \
        QVERIFY(QFile::exists(plugins + QStringLiteral("/libdshowsource.so")));                \
        CameraManager::release();                                                              \
        CameraManager::setPluginFolder(plugins);                                               \
    } while (false)

namespace {

// Opens and plays the simulated UVC camera as the camera list does, the
// automatic parameter set on.
bool openAndPlayUvcCamera(CameraControl &dock)
{
    // Without this setting OnCameraOpen would not apply the parameter file.
    SettingsManager::instance()->enable_save_camera_param = true;
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    if (!camera->Open("UVC Camera"))
        return false;
    // The order is that of a real start: the stored set is applied to the open camera, then it
    // plays, then the pages hear of it. Values from the file must therefore survive the play
    // event.
    dock.OnCameraOpen();
    if (!camera->Play())
        return false;
    dock.OnPlayEvent(true);
    return true;
}

} // namespace

// The simulated UVC camera opened and played as the camera list does: the
// pages and the camera keep the values of the parameter file.
void TestCameraControlFiles::storedControlsShownAfterPlay()
{
    // A macro and not a function, because QSKIP returns from the function it stands in. It comes
    // before the dock is built, as it releases the camera manager and changes the plug-in folder.
    REQUIRE_SIMULATED_UVC_CAMERA();
    QVERIFY(TvTest::writeJsonFile(
        "cameraparameter",
        QJsonObject{{"gen", QJsonObject{{"camera_name", "UVC Camera"}, {"autoae", 0}, {"expose", 300},
                                        {"gain", 30}, {"gamma", 50}, {"brightness", 140}}}}));
    CameraControl dock;
    QVERIFY(openAndPlayUvcCamera(dock));
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    Exposure *page = dock.exposurePage();
    QCOMPARE(page->findChild<QSpinBox *>("gamma_spinBox")->value(), 50);
    // The page keeps the stored 30 although the device reads back 28. Were the page to take over
    // the camera's value, a save would store 28, which is 10 of 100 and comes back as 25, so the
    // gain would sink with each start.
    QCOMPARE(page->findChild<QSpinBox *>("gain_spinBox")->value(), 30);
    QCOMPARE(page->findChild<QSpinBox *>("brightness_spinBox")->value(), 140);
    QCOMPARE(page->findChild<QDoubleSpinBox *>("expose_spinBox")->value(), 300.0);
    QCOMPARE(page->GetGamma(), 50);
    QCOMPARE(camera->GetGammaValue(), 50);
    QCOMPARE(camera->GetGain(), 28); // 30 of 255 is 11 of the device's 100: 28 back
    QCOMPARE(camera->GetTargetBrightness(), 140);
    QCOMPARE(camera->GetExposeValue(), 300.0);
    camera->Close();
}

// Without a parameter file the page shows the camera's own gamma and keeps
// it, so the automatic set saves what was shown; the gain and brightness the
// page shows reach the camera at every start, even unchanged.
void TestCameraControlFiles::shownControlsAreTheCamerasAndTheFiles()
{
    REQUIRE_SIMULATED_UVC_CAMERA();
    CameraControl dock;
    QVERIFY(openAndPlayUvcCamera(dock));
    const std::shared_ptr<CameraManager> camera = CameraManager::instance();
    Exposure *page = dock.exposurePage();
    auto *gamma = page->findChild<QSpinBox *>("gamma_spinBox");
    auto *gain = page->findChild<QSpinBox *>("gain_spinBox");
    auto *brightness = page->findChild<QSpinBox *>("brightness_spinBox");
    QCOMPARE(gamma->value(), camera->GetGammaValue());
    QCOMPARE(page->GetGamma(), gamma->value());
    QCOMPARE(brightness->value(), camera->GetTargetBrightness());
    QCOMPARE(gain->value(), camera->GetGain());

    // Changed behind the page's back; the next start puts the shown values back.
    camera->SetTargetBrightness(200);
    camera->SetGain(255);
    // Confirms that the camera accepted the change; otherwise the comparison after the restart
    // would hold without anything having been put back.
    QCOMPARE(camera->GetTargetBrightness(), 200);
    // Only the dock sees this stop and start. The camera keeps playing, so the old values can come
    // back only from the page.
    dock.OnPlayEvent(false);
    dock.OnPlayEvent(true);
    QCOMPARE(camera->GetTargetBrightness(), brightness->value());
    QCOMPARE(camera->GetGain(), gain->value());

    // Gives the saved set the name of the camera in use.
    SettingsManager::instance()->last_camere_name = "UVC Camera";
    dock.AutoSaveCameraparameter();
    const QJsonObject gen = readObject("cameraparameter").value("gen").toObject();
    // What is saved equals what the page showed, so the next start begins with the same values.
    QCOMPARE(gen.value("gamma").toInt(), gamma->value());
    QCOMPARE(gen.value("gain").toInt(), gain->value());
    QCOMPARE(gen.value("brightness").toInt(), brightness->value());
    camera->Close();
}

// A stored size is used only if the open camera offers it. Otherwise both the camera and the page
// keep the size they have.
void TestCameraControlFiles::onlyListedSizesAreApplied()
{
    const QString camera = installCamera();
    QVERIFY(!camera.isEmpty());
    const QString path = QDir::current().filePath("cells.png.ocam");
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    // Fills the page's size lists from the open camera. The manager opened it directly, so the
    // lists are updated by hand before a stored size is looked up in them.
    dock.captureRecordPage()->UpdateResolutionLists(true);

    QVERIFY(TvTest::writeTextFile(path, gen({{"preview_width", 1280}, {"preview_height", 720},
                                             {"stillcap_width", 2592}, {"stillcap_height", 1944}})
                                            .toUtf8()));
    DockTest::clearCallLog(camera);
    dock.LoadCameraparameterFile(path);
    QStringList log = DockTest::callLog(camera);
    QVERIFY(log.contains("SetCurrentPreviewSize 1 1280x720"));
    QVERIFY(log.contains("SetCurrentCaptureSize 1 2592x1944"));
    // The page has to follow the camera, since a later save takes the sizes from it.
    QCOMPARE(dock.captureRecordPage()->previewWidth(), 1280);
    QCOMPARE(dock.captureRecordPage()->captureHeight(), 1944);

    // Sizes another camera wrote select nothing here.
    QVERIFY(TvTest::writeTextFile(path, gen({{"preview_width", 800}, {"preview_height", 600},
                                             {"stillcap_width", -1}, {"stillcap_height", 0}})
                                            .toUtf8()));
    DockTest::clearCallLog(camera);
    dock.LoadCameraparameterFile(path);
    log = DockTest::callLog(camera);
    // 800x600 is a plausible size that this camera does not list, and -1x0 is not a size at all;
    // neither leads to a call.
    QCOMPARE(DockTest::callsOf(log, "SetCurrentPreviewSize"), QStringList());
    QCOMPARE(DockTest::callsOf(log, "SetCurrentCaptureSize"), QStringList());
    QCOMPARE(dock.captureRecordPage()->previewWidth(), 1280);
}

// The check for an open camera comes before the file is looked at: the file is missing as well,
// yet the one message is about the camera.
void TestCameraControlFiles::imageFileNeedsOpenCamera()
{
    CameraControl dock;
    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(QMessageBox::Ok);
    dock.LoadCameraparameterFile(QDir::current().filePath("missing.png.ocam"));
    TV_VERIFY_DIALOGS(dialogs);
    // The text is compared letter for letter, so the message and this line have to change
    // together.
    QCOMPARE(dialogs.shown().first().text, QString("Please Open Camera fisrt."));
    QCOMPARE(dialogs.shown().first().title, QString("Error"));
}

// Follows the gain through the fluorescence file. Changes on the page are stored at once under the
// channel given to setFluoChannel, while onChangeFluoChannel only applies another channel's set.
void TestCameraControlFiles::fluoChannelSetsAndSwitching()
{
    const QString camera = installCamera();
    QVERIFY(!camera.isEmpty());
    CameraControl dock;
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    dock.exposurePage()->SetGain(20);
    QCOMPARE(readObject("fluo_cameraparameter").keys(), QStringList{""});

    // Changes the key for later writes and leaves the set stored before as it is, which is why
    // that one still holds a gain of 20 below.
    dock.setFluoChannel("GFP");
    dock.exposurePage()->SetGain(30);
    QJsonObject root = readObject("fluo_cameraparameter");
    QCOMPARE(root.keys(), QStringList({"", "GFP"}));
    QCOMPARE(root.value("GFP").toObject().keys(), kBasic);
    QCOMPARE(root.value("GFP").toObject().value("gain").toInt(), 30);
    QCOMPARE(root.value("").toObject().value("gain").toInt(), 20);

    // Switching applies the channel's set but keeps storing under GFP.
    DockTest::clearCallLog(camera);
    dock.onChangeFluoChannel("");
    QVERIFY(DockTest::callLog(camera).contains("SetGain 1 20"));
    QCOMPARE(dock.fluoChannel(), QString("GFP"));
    root = readObject("fluo_cameraparameter");
    // GFP held 30 until the switch. Applying the other set changed the page's gain to 20, and that
    // change was stored under the channel still in force, GFP.
    QCOMPARE(root.value("GFP").toObject().value("gain").toInt(), 20);

    // A channel without a set changes nothing.
    const QByteArray before = TvTest::readFileBytes("fluo_cameraparameter");
    DockTest::clearCallLog(camera);
    // The file already holds other sets, so an unknown channel neither sends nor writes anything.
    // With no file at all, as in readsCreateNoFile, the same call stores a set for the channel.
    dock.onChangeFluoChannel("RFP");
    QCOMPARE(setterCalls(DockTest::callLog(camera)), QStringList());
    QCOMPARE(TvTest::readFileBytes("fluo_cameraparameter"), before);
}

// The moc file is included last, because it needs the complete declaration of the test class
// above.
TV_TEST_MAIN(TestCameraControlFiles)
#include "tst_cameracontrol_files.moc"
