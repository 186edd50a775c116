/*
 * Checks how the camera dock's parameter page saves, lists, loads and deletes named sets of camera
 * values in the JSON file "cameraparameter", and how it goes back to defaults. A test first writes
 * the file and, where it needs one, opens a fake camera; then it builds a CameraControl, calls the
 * page's slots directly and compares the file, the list, the dock's other pages and the camera's
 * call log. The file has to exist before the dock is built, because the list is expected to be
 * filled straight after construction. Dialog answers are queued before the slot that opens the
 * dialog runs.
 */
#include "testkit.h"

#include "blackbalance.h"
#include "cameracontrol.h"
#include "cameradockfixture.h"
#include "cameramanager.h"
#include "cameraparameter.h"
#include "captureandrecord.h"
#include "exposure.h"
#include "fixtures.h"
#include "flip.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "whitebalance.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// Gives an empty object when the file can't be parsed or its root isn't an object, so a broken
// file shows up as a failed key comparison.
QJsonObject readRoot()
{
    return QJsonDocument::fromJson(TvTest::readFileBytes("cameraparameter")).object();
}

// Reads the combo box item by item, so the comparison covers order and duplicates as well as
// content.
QStringList listed(CameraParameter *page)
{
    QStringList names;
    for (int i = 0; i < page->setList()->count(); ++i)
        names.append(page->setList()->itemText(i));
    return names;
}

// Each size becomes a two-element array: QSize(640, 480) is stored as [640, 480].
QJsonArray sizes(std::initializer_list<QSize> list)
{
    QJsonArray array;
    for (const QSize &size : list)
        array.append(QJsonArray{size.width(), size.height()});
    return array;
}

// Whether wanted occurs in log in this order (other lines between).
bool inOrder(const QStringList &log, const QStringList &wanted, QString *missing)
{
    int at = 0;
    for (const QString &line : wanted) {
        at = log.indexOf(line, at);
        // The line reported as missing may still be in the log, but before the match of the line
        // wanted ahead of it.
        if (at < 0) {
            *missing = line;
            return false;
        }
        // Stepping past the match keeps one log line from serving two wanted lines: with the log
        // A, B, A, wanting A, A matches entries 0 and 2.
        ++at;
    }
    return true;
}

} // namespace

// Tests that look at camera calls or camera values run openCamera() before they build the dock;
// the others work on the file and the list with no camera open.
class TestCameraParameterSets : public QObject
{
    Q_OBJECT

private:
    // Identifies the installed fake camera when its call log is read or cleared.
    QString m_camera;

    // The size lists hold what loadAppliesSet picks (1280x720 and 2592x1944) and lack the 800x600
    // of loadOfUnlistedSizeChangesNoSize. The white balance values 21 to 23 let a saved set be
    // recognised as read from this camera.
    void openCamera()
    {
        m_camera = DockTest::installCamera(
            {{"width", 640}, {"height", 480},
             {"previewSizes", sizes({QSize(640, 480), QSize(1280, 720)})},
             {"captureSizes", sizes({QSize(640, 480), QSize(2592, 1944)})},
             {"parameters", QJsonObject{{"WB_RED", 21}, {"WB_GREEN", 22}, {"WB_BLUE", 23}}}});
        QVERIFY(!m_camera.isEmpty());
        QVERIFY(CameraManager::instance()->Open("Fake A"));
    }

private slots:
    // Resetting on both sides means a test that stops halfway leaves nothing behind for the next
    // one.
    void init() { DockTest::resetAll(); }
    void cleanup() { DockTest::resetAll(); }

    void listHoldsNamedSetsSorted();
    void saveNewAndExistingNames();
    void saveRefusesEmptyName();
    void saveLeavesUnparsableFileAlone();
    void loadAppliesSet();
    void loadOfUnlistedSizeChangesNoSize();
    void emptyNamesStop();
    void deleteLastNamedSet();
    void defaultsInOrder();
};

void TestCameraParameterSets::listHoldsNamedSetsSorted()
{
    QVERIFY(TvTest::writeJsonFile("cameraparameter",
                                  QJsonObject{{"zeta", QJsonObject{{"gain", 1}}},
                                              {"gen", QJsonObject{{"gain", 2}}},
                                              {"Alpha", QJsonObject{{"gain", 3}}},
                                              {"beta", QJsonObject{{"gain", 4}}}}));
    CameraControl dock;
    // The set "gen" is in the file but is not offered in the list; the other tests rely on this
    // too.
    QCOMPARE(listed(dock.cameraParameterPage()), QStringList({"Alpha", "beta", "zeta"}));
    // The page is disabled without a camera, but slots called directly still run, which is how the
    // tests without a camera drive it.
    QVERIFY(!dock.cameraParameterPage()->isEnabled());
}

void TestCameraParameterSets::saveNewAndExistingNames()
{
    openCamera();
    QVERIFY(TvTest::writeJsonFile("cameraparameter",
                                  QJsonObject{{"gen", QJsonObject{{"gain", 2}}},
                                              {"day", QJsonObject{{"gain", 1}, {"extra", "kept"}}}}));
    CameraControl dock;
    dock.exposurePage()->SetGain(40);
    TvTest::ScriptedDialogs dialogs;
    // Answers are used in order: the first save creates "night" with gain 40, the second writes
    // gain 50 into the existing "day".
    dialogs.answerText("night").answerText("day");
    dock.cameraParameterPage()->OnSaveRem();
    dock.exposurePage()->SetGain(50);
    dock.cameraParameterPage()->OnSaveRem();
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().first().title, QString("Save Camera Settings"));
    QCOMPARE(dialogs.shown().first().text, QString("Name :"));

    const QJsonObject root = readRoot();
    QCOMPARE(root.keys(), QStringList({"day", "gen", "night"}));
    // A new set holds exactly the values the page saves, so this count has to change when a saved
    // value is added or removed.
    QCOMPARE(root.value("night").toObject().size(), 17);
    QCOMPARE(root.value("night").toObject().value("gain").toInt(), 40);
    QCOMPARE(root.value("night").toObject().value("WB_GREEN").toInt(), 22);
    QCOMPARE(root.value("day").toObject().value("gain").toInt(), 50);
    // Saving under an existing name merges into the stored set: a key the page doesn't write stays
    // as it was.
    QCOMPARE(root.value("day").toObject().value("extra").toString(), QString("kept"));
    QCOMPARE(root.value("gen").toObject(), QJsonObject({{"gain", 2}}));
    QCOMPARE(listed(dock.cameraParameterPage()), QStringList({"day", "night"}));
}

void TestCameraParameterSets::saveRefusesEmptyName()
{
    QVERIFY(TvTest::writeJsonFile("cameraparameter", QJsonObject{{"day", QJsonObject{{"gain", 1}}}}));
    const QByteArray before = TvTest::readFileBytes("cameraparameter");
    CameraControl dock;
    TvTest::ScriptedDialogs dialogs;
    // The first save takes two answers, the name and the message box that refuses it; the second
    // is cancelled at the name. That makes the three dialogs counted below.
    dialogs.answerText("").answerButton(QMessageBox::Ok).answerCancel();
    dock.cameraParameterPage()->OnSaveRem();
    dock.cameraParameterPage()->OnSaveRem(); // cancelled
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().size(), 3);
    // Comparing raw bytes also catches a rewrite that would change just the formatting.
    QCOMPARE(TvTest::readFileBytes("cameraparameter"), before);
    QCOMPARE(listed(dock.cameraParameterPage()), QStringList{"day"});
}

void TestCameraParameterSets::saveLeavesUnparsableFileAlone()
{
    // The first text fails to parse, the second parses but has an array as its root. Neither may
    // be overwritten by a save or a delete.
    for (const QByteArray &bytes : {QByteArray("{broken"), QByteArray("[]")}) {
        QVERIFY(TvTest::writeTextFile("cameraparameter", bytes));
        CameraControl dock;
        QVERIFY(listed(dock.cameraParameterPage()).isEmpty());
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerText("day");
        dock.cameraParameterPage()->OnSaveRem();
        // The list is empty here, so a name is added by hand to give the delete something to look
        // for in the file.
        dock.cameraParameterPage()->setList()->addItem("day");
        dock.cameraParameterPage()->setList()->setCurrentText("day");
        dock.cameraParameterPage()->OnDeleteRem();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(TvTest::readFileBytes("cameraparameter"), bytes);
    }
}

void TestCameraParameterSets::loadAppliesSet()
{
    openCamera();
    QVERIFY(TvTest::writeJsonFile(
        "cameraparameter",
        QJsonObject{{"day", QJsonObject{{"bflip", 1}, {"bmirror", 0}, {"gain", 33}, {"WB_RED", 5},
                                        {"WB_GREEN", 6}, {"WB_BLUE", 7}, {"preview_width", 1280},
                                        {"preview_height", 720}, {"stillcap_width", 2592},
                                        {"stillcap_height", 1944}, {"autoae", 0}}}}));
    CameraControl dock;
    // The resolution lists have to be filled before the load, since a stored size is applied just
    // when the list offers it.
    dock.captureRecordPage()->UpdateResolutionLists(true);
    // Cleared after the set-up, so the log holds nothing but the calls made by the load.
    DockTest::clearCallLog(m_camera);
    dock.cameraParameterPage()->OnLoadRem();
    const QStringList log = DockTest::callLog(m_camera);
    QString missing;
    QVERIFY2(inOrder(log, {"SetFlip 1 true", "SetMirror 1 false", "SetParameter 1 WB_RED 5",
                           "SetParameter 1 WB_GREEN 6", "SetParameter 1 WB_BLUE 7",
                           "SetCurrentPreviewSize 1 1280x720", "SetCurrentCaptureSize 1 2592x1944"},
                     &missing),
             qPrintable(missing));
    // The gain call is checked for presence alone; its place among the other calls is left open.
    QVERIFY(log.contains("SetGain 1 33"));
    QCOMPARE(dock.flipPage()->GetFlip(), 1);
    QCOMPARE(dock.exposurePage()->GetGain(), 33);
    QCOMPARE(dock.captureRecordPage()->previewWidth(), 1280);
    QCOMPARE(dock.captureRecordPage()->captureWidth(), 2592);
}

void TestCameraParameterSets::loadOfUnlistedSizeChangesNoSize()
{
    openCamera();
    QVERIFY(TvTest::writeJsonFile(
        "cameraparameter",
        QJsonObject{{"day", QJsonObject{{"gain", 3}, {"preview_width", 800}, {"preview_height", 600}}}}));
    CameraControl dock;
    dock.captureRecordPage()->UpdateResolutionLists(true);
    DockTest::clearCallLog(m_camera);
    dock.cameraParameterPage()->OnLoadRem();
    // An unlisted size must not reach the camera at all, and the page keeps its 640 pixel width.
    QCOMPARE(DockTest::callsOf(DockTest::callLog(m_camera), "SetCurrentPreviewSize"), QStringList());
    QCOMPARE(dock.captureRecordPage()->previewWidth(), 640);
}

void TestCameraParameterSets::emptyNamesStop()
{
    openCamera();
    QVERIFY(TvTest::writeJsonFile("cameraparameter", QJsonObject{{"", QJsonObject{{"gain", 9}}}}));
    const QByteArray before = TvTest::readFileBytes("cameraparameter");
    CameraControl dock;
    // The entry is listed, yet neither loading nor deleting it may touch the camera or the file.
    QCOMPARE(listed(dock.cameraParameterPage()), QStringList{""});
    DockTest::clearCallLog(m_camera);
    dock.cameraParameterPage()->OnLoadRem();
    dock.cameraParameterPage()->OnDeleteRem();
    QCOMPARE(DockTest::callsOf(DockTest::callLog(m_camera), "Set"), QStringList());
    QCOMPARE(TvTest::readFileBytes("cameraparameter"), before);
}

void TestCameraParameterSets::deleteLastNamedSet()
{
    QVERIFY(TvTest::writeJsonFile("cameraparameter",
                                  QJsonObject{{"gen", QJsonObject{{"gain", 2}}},
                                              {"day", QJsonObject{{"gain", 1}}}}));
    CameraControl dock;
    dock.cameraParameterPage()->OnDeleteRem();
    // "gen" survives in the file while the list ends up empty, because "gen" isn't listed.
    QCOMPARE(readRoot().keys(), QStringList{"gen"});
    QVERIFY(listed(dock.cameraParameterPage()).isEmpty());
}

void TestCameraParameterSets::defaultsInOrder()
{
    openCamera();
    CameraControl dock;
    dock.captureRecordPage()->UpdateResolutionLists(true);
    // Size, flip and black balance are moved away from their defaults first, so the checks at the
    // end prove a change.
    dock.ApplyResolutionText("1280X720");
    dock.flipPage()->SetFlipChecked(1);
    dock.blackBalancePage()->findChild<QCheckBox *>("auto_black_balance")->setChecked(true);
    DockTest::clearCallLog(m_camera);
    const QByteArray fileBefore = TvTest::readFileBytes("cameraparameter");
    dock.cameraParameterPage()->OnDefaultRem();
    const QStringList log = DockTest::callLog(m_camera);
    QString missing;
    // SetAutoExpose is expected twice: off after the exposure value 10 is written, and on again as
    // the last step. That is why the page reports auto exposure as 1 at the end while auto white
    // balance stays 0.
    QVERIFY2(inOrder(log, {"SetCurrentPreviewSize 1 640x480", "SetExposeValue 1 10",
                           "SetAutoExpose 1 false", "SetWhiteBalance 1 3000",
                           "SetAutoWhiteBalance 1 false", "SetFlip 1 false", "SetMirror 1 false",
                           "SetParameter 1 WB_RED 0", "SetParameter 1 WB_GREEN 0",
                           "SetParameter 1 WB_BLUE 0", "SetAutoExpose 1 true"},
                     &missing),
             qPrintable(missing));
    QCOMPARE(dock.captureRecordPage()->previewWidth(), 640);
    QCOMPARE(dock.flipPage()->GetFlip(), 0);
    QVERIFY(!dock.blackBalancePage()->isAutoBlackBalanceChecked());
    QCOMPARE(dock.whiteBalancePage()->GetAutoWhiteBalance(), 0);
    QCOMPARE(dock.exposurePage()->GetAutoExpose(), 1);
    QCOMPARE(dock.exposurePage()->GetBrightness(), 120);
    // Going back to defaults changes the camera and the pages but must leave the stored sets
    // alone.
    QCOMPARE(TvTest::readFileBytes("cameraparameter"), fileBefore);
}

TV_TEST_MAIN(TestCameraParameterSets)
#include "tst_cameracontrol_sets.moc"
