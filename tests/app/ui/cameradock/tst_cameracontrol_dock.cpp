/*
 * Checks the camera dock as a widget: which pages its tool box holds and in what order, which are
 * enabled as a camera opens, plays and stops, and how it is coloured. Each test writes the display
 * settings and installs a fake camera first and builds its CameraControl afterwards, because the
 * dock reads the settings in its constructor. The camera manager and the customisable tool bar are
 * shared singletons, so a reset runs around each test. The command buttons are put on the bar
 * once, before the first test, and their states are then read back through the bar.
 */
#include "testkit.h"

#include "blackbalance.h"
#include "cameracontrol.h"
#include "cameradockfixture.h"
#include "cameralist.h"
#include "cameramanager.h"
#include "cameraparameter.h"
#include "captureandrecord.h"
#include "component/customtoolbar.h"
#include "component/extoolbutton.h"
#include "component/toolbox.h"
#include "component/toolpage.h"
#include "exposure.h"
#include "extendedproperties.h"
#include "fixtures.h"
#include "flip.h"
#include "whitebalance.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolBar>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::CustomToolbar;
using BoolMap = QMap<QString, bool>;
// QFETCH and addColumn need the type registered with QVariant. The alias is required here, as the
// comma in QMap<QString, bool> would split the macro's argument.
Q_DECLARE_METATYPE(BoolMap)

namespace {

// Listed in tool-box order, so the list serves both as the keys to write and as the order to
// expect. ExtendedProperties is left out on purpose: a settings key does not bring that page in.
const QStringList kAllPages = {"CameraList", "CaptureRecord", "Exposure", "WhiteBalance",
                               "BlackBalance", "Flip", "CameraParameter"};

// Gives each page the same value. Callers then override single keys, since insert replaces the
// value of a key that is already there.
BoolMap allPages(bool on)
{
    BoolMap keys;
    for (const QString &key : kAllPages)
        keys.insert(key, on);
    return keys;
}

// commandStates reports in this order, so its five results line up with these ids.
const int kCameraCommands[] = {2, 3, 4, 5, 19};

// Buttons for the camera commands on a target bar of the customisable tool
// bar, so their enabled states show.
void giveCommandsButtons(QToolBar *target)
{
    // A button already on the bar for an id is kept, so no command is added twice by this
    // function.
    CustomToolbar *bar = CustomToolbar::instance();
    bar->setToolBar(target);
    for (int id : kCameraCommands) {
        bool present = false;
        for (ORVIK::GLOBAL::ExToolButton *button : bar->buttons())
            present = present || button->commandId() == id;
        if (!present)
            bar->addCommand(id, QString(), QString(), false);
    }
}

// Enabled states of the camera commands' buttons; false when one has none.
QList<bool> commandStates()
{
    QList<bool> states;
    const QList<ORVIK::GLOBAL::ExToolButton *> buttons = CustomToolbar::instance()->buttons();
    for (int id : kCameraCommands) {
        bool enabled = false;
        bool found = false;
        for (ORVIK::GLOBAL::ExToolButton *button : buttons) {
            if (button->commandId() == id) {
                // With several buttons for one command all must be enabled: the first sets the
                // value and later ones are combined with it. Enabled then disabled gives false,
                // and so does the reverse.
                enabled = found ? enabled && button->isEnabled() : button->isEnabled();
                found = true;
            }
        }
        states.append(found && enabled);
    }
    return states;
}

} // namespace

// Tests are independent of each other except for the tool bar and its buttons, which live as long
// as the test object.
class TestCameraControl : public QObject
{
    Q_OBJECT

private:
    // A member rather than a local, because the shared bar goes on using it after initTestCase
    // returns.
    QToolBar m_target;

private slots:
    // Runs before the first init. Without the buttons commandStates would give false for each
    // command, whatever the dock did.
    void initTestCase() { giveCommandsButtons(&m_target); }
    // The same reset runs before and after a test. Qt Test calls cleanup even when a check fails,
    // so a test that stops half way does not hand its state to the next.
    void init() { DockTest::resetAll(); }
    void cleanup() { DockTest::resetAll(); }

    void pagesFromCustomConfig_data();
    void pagesFromCustomConfig();
    void showAndHideKeepPlaces();
    void listHiddenAtStartLeavesPlayUnconnected();
    void playEnablesPagesByFamily_data();
    void playEnablesPagesByFamily();
    void stopKeepsExtendedProperties();
    void resetPanelsStopsOnceAndDisables();
    void openSetsExtendedPropertiesFromCamera_data();
    void openSetsExtendedPropertiesFromCamera();
    void windowStyleColoursBlackBalance();
    void collectCameraValuesReadsPages();
};

void TestCameraControl::pagesFromCustomConfig_data()
{
    // A null array, not just an empty one, selects the keys column. A row with null bytes and no
    // keys writes no file at all.
    QTest::addColumn<QByteArray>("raw");     // file bytes; null: from keys
    QTest::addColumn<BoolMap>("keys");
    QTest::addColumn<QStringList>("pages");  // tool-box order

    QTest::newRow("missing file") << QByteArray() << BoolMap() << QStringList();
    QTest::newRow("no UIDisplay group")
        << QByteArray("[camera_basic]\nExposure=true\n") << BoolMap() << QStringList();
    // The length is passed explicitly and must follow any change to the literal, in which each
    // escape counts as one byte.
    QTest::newRow("garbage") << QByteArray("\x01\x02[[[=\n\xff\xfe==\n", 12) << BoolMap()
                             << QStringList();
    QTest::newRow("all on") << QByteArray() << allPages(true) << kAllPages;
    BoolMap noList = allPages(true);
    noList.insert("CameraList", false);
    // mid(1) drops the first entry, CameraList, and keeps the order of the rest.
    QTest::newRow("no camera list") << QByteArray() << noList << QStringList(kAllPages.mid(1));
    // A key set to false and a key that is not written have the same effect: Exposure and
    // WhiteBalance are both absent from the expected pages. The true value for ExtendedProperties
    // has no effect either.
    BoolMap some{{"Flip", true}, {"CaptureRecord", true}, {"Exposure", false},
                 {"ExtendedProperties", true}};
    QTest::newRow("some; extended never") << QByteArray() << some
                                          << QStringList{"CaptureRecord", "Flip"};
}

// Builds the dock from one settings file and checks the pages straight after construction, before
// anything is shown. The later part needs the dock visible.
void TestCameraControl::pagesFromCustomConfig()
{
    QFETCH(QByteArray, raw);
    QFETCH(BoolMap, keys);
    QFETCH(QStringList, pages);
    // The raw bytes win over the keys. With neither, the dock starts without a settings file.
    if (!raw.isNull())
        QVERIFY(TvTest::writeTextFile("customconfig.ini", raw));
    else if (!keys.isEmpty())
        DockTest::writeUiDisplay(keys);

    CameraControl dock;
    QCOMPARE(DockTest::pageOrder(dock.toolBox()), pages);
    QCOMPARE(dock.centralWidget(), static_cast<QWidget *>(dock.toolBox()));
    QCOMPARE(dock.windowTitle(), QString("Camera Control"));
    // Every page exists, inserted or not; only the list starts enabled.
    QVERIFY(dock.cameraListPage() && dock.captureRecordPage() && dock.exposurePage() &&
            dock.whiteBalancePage() && dock.blackBalancePage() && dock.flipPage() &&
            dock.cameraParameterPage() && dock.extendedPropertiesPage());
    QVERIFY(dock.cameraListPage()->isEnabled());
    for (QWidget *page : QList<QWidget *>{dock.captureRecordPage(), dock.exposurePage(),
                                          dock.whiteBalancePage(), dock.blackBalancePage(),
                                          dock.flipPage(), dock.cameraParameterPage(),
                                          dock.extendedPropertiesPage()})
        QVERIFY2(!page->isEnabled(), qPrintable(page->objectName()));
    // A key missing from the file reads as false, which is why pages are left out unless they are
    // switched on.
    QCOMPARE(dock.ReadIni_UI("NoSuchKey"), false);
    // Pages left out of the tool box do not show on the dock.
    dock.show();
    // isVisible is false for a child of a hidden window, so these checks mean something only after
    // the dock has been shown.
    if (!pages.contains("ExtendedProperties"))
        QVERIFY(!dock.extendedPropertiesPage()->isVisible());
    if (!pages.contains("CameraList"))
        QVERIFY(!dock.cameraListPage()->isVisible());

    // A later show inserts a page that was left out.
    dock.ShowExtendedProperties();
    QCOMPARE(DockTest::pageOrder(dock.toolBox()).last(), QString("ExtendedProperties"));
}

// Separates a page's place from its visibility: hiding keeps the place, and showing again must
// neither move the page nor add it twice.
void TestCameraControl::showAndHideKeepPlaces()
{
    DockTest::writeUiDisplay({{"CaptureRecord", true}, {"CameraParameter", true}});
    CameraControl dock;
    // Index 5 lies past the two pages: appended.
    dock.ShowFlip();
    // The second call finds the page already there and must leave the tool box as it is.
    dock.ShowFlip();
    QCOMPARE(DockTest::pageOrder(dock.toolBox()),
             QStringList({"CaptureRecord", "CameraParameter", "Flip"}));
    // Index 0 counts hidden pages too.
    dock.HideCaptureRecord();
    dock.ShowCameraList();
    // CaptureRecord is hidden at this point but still listed, because pageOrder counts hidden
    // pages unless its second argument is true.
    QCOMPARE(DockTest::pageOrder(dock.toolBox()),
             QStringList({"CameraList", "CaptureRecord", "CameraParameter", "Flip"}));
    dock.HideFlip();
    QCOMPARE(DockTest::pageOrder(dock.toolBox(), true),
             QStringList({"CameraList", "CameraParameter"}));
    // Shown again at its old place, not a second page.
    dock.ShowFlip();
    dock.ShowCaptureRecord();
    QCOMPARE(DockTest::pageOrder(dock.toolBox(), true),
             QStringList({"CameraList", "CaptureRecord", "CameraParameter", "Flip"}));
    // Four different pages were shown, some of them more than once; a higher count would mean a
    // page was inserted again.
    QCOMPARE(dock.toolBox()->pages().size(), 4);

    dock.ExpandPage("Flip", true);
    QVERIFY(dock.toolBox()->page("Flip")->isExpanded());
    dock.ExpandPage("Flip", false);
    QVERIFY(!dock.toolBox()->page("Flip")->isExpanded());
    dock.ExpandPage("NoSuchPage", true); // nothing
}

// The dock ties the list's play event to the other pages only when the list is part of the tool
// box at construction. Showing the list later inserts the page but adds no such tie.
void TestCameraControl::listHiddenAtStartLeavesPlayUnconnected()
{
    const QString camera = DockTest::installCamera({{"family", "VyraCam"}});
    QVERIFY(!camera.isEmpty());
    BoolMap keys = allPages(true);
    keys.insert("CameraList", false);
    DockTest::writeUiDisplay(keys);
    CameraControl dock;
    QCOMPARE(DockTest::pageOrder(dock.toolBox()).first(), QString("CaptureRecord"));
    dock.ShowCameraList();
    QCOMPARE(DockTest::pageOrder(dock.toolBox()).first(), QString("CameraList"));

    QSignalSpy preview(&dock, &CameraControl::cameraPreviewChanged);
    // The list was not in the tool box at the start, so it is reset by hand before a camera is
    // opened from it.
    dock.ResetCameraList();
    dock.OpenCamera("Fake A");
    QVERIFY(!CameraManager::instance()->IsNull());
    // Shows that the camera really played. Without this, the missing signal below could just as
    // well come from an open that failed.
    QVERIFY(DockTest::callLog(camera).contains("Play 1"));
    // The list played the camera, but nothing told the pages.
    QCOMPARE(preview.count(), 0);
    QVERIFY(!dock.captureRecordPage()->isEnabled());
    QVERIFY(!dock.cameraParameterPage()->isEnabled());
}

// One row for each family name the dock treats specially, and two for names it does not know.
// Capture, exposure, white balance and extended properties have no column, because they are
// enabled for each family here.
void TestCameraControl::playEnablesPagesByFamily_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("blackBalance");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<bool>("cameraParameter");
    QTest::addColumn<bool>("gamma");
    QTest::addColumn<bool>("auxWB");

    QTest::newRow("DirectShow") << "DirectShow" << false << false << true << true << true;
    QTest::newRow("VyraCam") << "VyraCam" << true << true << true << true << true;
    QTest::newRow("Avocet") << "Avocet" << true << true << true << true << true;
    QTest::newRow("Heron Wi-Fi Camera") << "Heron Wi-Fi Camera" << false << true << false << false
                                        << false;
    QTest::newRow("other") << "FakeCam" << false << true << true << true << true;
    // The comparison is exact: in lower case the name gets the results of the unknown family
    // above, so black balance stays off although VyraCam has it.
    QTest::newRow("case matters") << "vyracam" << false << true << true << true << true;
}

void TestCameraControl::playEnablesPagesByFamily()
{
    QFETCH(QString, family);
    QFETCH(bool, blackBalance);
    QFETCH(bool, flip);
    QFETCH(bool, cameraParameter);
    QFETCH(bool, gamma);
    QFETCH(bool, auxWB);

    const QString camera = DockTest::installCamera({{"family", family}});
    QVERIFY(!camera.isEmpty());
    DockTest::writeUiDisplay(allPages(true));
    CameraControl dock;
    QSignalSpy preview(&dock, &CameraControl::cameraPreviewChanged);
    // Switched on before the open, so that the unchecked button at the end is a result of playing
    // and not just the initial state.
    dock.whiteBalancePage()->SetAwbRectChecked(true);
    dock.OpenCamera("Fake A");
    // One open must announce exactly one start, with true as its argument.
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).toBool(), true);

    QVERIFY(dock.captureRecordPage()->isEnabled());
    QVERIFY(dock.exposurePage()->isEnabled());
    QVERIFY(dock.whiteBalancePage()->isEnabled());
    QCOMPARE(dock.blackBalancePage()->isEnabled(), blackBalance);
    QCOMPARE(dock.flipPage()->isEnabled(), flip);
    QCOMPARE(dock.cameraParameterPage()->isEnabled(), cameraParameter);
    QVERIFY(dock.extendedPropertiesPage()->isEnabled());
    auto *gammaSpin = dock.exposurePage()->findChild<QSpinBox *>("gamma_spinBox");
    // findChild returns null when no child has that object name, so the pointer is checked before
    // it is used.
    QVERIFY(gammaSpin);
    QCOMPARE(gammaSpin->isEnabled(), gamma);
    auto *aux = dock.whiteBalancePage()->findChild<QPushButton *>("btn_showawbaux");
    QVERIFY(aux);
    QCOMPARE(aux->isEnabled(), auxWB);
    QVERIFY(!aux->isChecked());
    QCOMPARE(commandStates(), QList<bool>({true, true, true, true, true}));
}

// A stop disables the pages that depend on the running picture but leaves the extended properties
// usable. ResetPanels goes further and disables those too.
void TestCameraControl::stopKeepsExtendedProperties()
{
    QVERIFY(!DockTest::installCamera({}).isEmpty());
    DockTest::writeUiDisplay(allPages(true));
    CameraControl dock;
    dock.OpenCamera("Fake A");
    QVERIFY(dock.extendedPropertiesPage()->isEnabled());
    // The event is delivered directly to the dock; nothing here tells the camera itself to stop.
    dock.OnPlayEvent(false);
    QVERIFY(dock.extendedPropertiesPage()->isEnabled());
    QVERIFY(!dock.cameraParameterPage()->isEnabled());
    QVERIFY(!dock.blackBalancePage()->isEnabled());
    QVERIFY(!dock.flipPage()->isEnabled());
}

void TestCameraControl::resetPanelsStopsOnceAndDisables()
{
    QVERIFY(!DockTest::installCamera({{"family", "Avocet"}}).isEmpty());
    DockTest::writeUiDisplay(allPages(true));
    CameraControl dock;
    dock.OpenCamera("Fake A");
    // Enabled by force, so that the check below proves ResetPanels disabled it.
    dock.extendedPropertiesPage()->setEnabled(true);
    // Created after the open, so the signal for the start of play is not counted.
    QSignalSpy preview(&dock, &CameraControl::cameraPreviewChanged);
    dock.ResetPanels();
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).toBool(), false);
    for (QWidget *page : QList<QWidget *>{dock.captureRecordPage(), dock.exposurePage(),
                                          dock.whiteBalancePage(), dock.blackBalancePage(),
                                          dock.flipPage(), dock.cameraParameterPage(),
                                          dock.extendedPropertiesPage()})
        QVERIFY2(!page->isEnabled(), qPrintable(page->objectName()));
    // A missing button would read as false as well. The test of playing expects five times true
    // from the same buttons, which rules that out.
    QCOMPARE(commandStates(), QList<bool>({false, false, false, false, false}));
    // The list was refilled and no longer marks an open camera.
    QCOMPARE(dock.cameraListPage()->listWidget()->count(), 1);
    QCOMPARE(dock.CameraNames(), QList<QString>({"Fake A"}));
}

void TestCameraControl::openSetsExtendedPropertiesFromCamera_data()
{
    QTest::addColumn<bool>("extended");
    QTest::newRow("has extended settings") << true;
    QTest::newRow("has none") << false;
}

void TestCameraControl::openSetsExtendedPropertiesFromCamera()
{
    QFETCH(bool, extended);
    QVERIFY(!DockTest::installCamera({{"extendedSettings", extended}}).isEmpty());
    CameraControl dock;
    // Starts from the opposite of the expected state, so OnCameraOpen has to change it in both
    // rows: for a camera with extended settings the page begins disabled.
    dock.extendedPropertiesPage()->setEnabled(!extended);
    // Opening through the manager bypasses the list, so the dock learns of the camera only through
    // the OnCameraOpen call that follows.
    QVERIFY(CameraManager::instance()->Open("Fake A"));
    dock.OnCameraOpen();
    QCOMPARE(dock.extendedPropertiesPage()->isEnabled(), extended);
}

// The same style gives different sheets at start and on a later change. Style 1 at construction
// colours only the disabled state, while SetWindowStyle(1) colours the page in any state.
void TestCameraControl::windowStyleColoursBlackBalance()
{
    TvTest::writeSettings({{"ganeral/windows_style", 1}});
    DockTest::writeUiDisplay({{"BlackBalance", true}});
    CameraControl dock;
    QCOMPARE(dock.blackBalancePage()->styleSheet(),
             QString("QWidget:disabled{background-color:#444444;}"));
    dock.SetWindowStyle(0);
    QCOMPARE(dock.blackBalancePage()->styleSheet(), QString("QWidget{background-color:#e6e6e6;}"));
    dock.SetWindowStyle(1);
    QCOMPARE(dock.blackBalancePage()->styleSheet(), QString("QWidget{background-color:#444444;}"));

    // At construction style 0 leaves the sheet empty, whereas SetWindowStyle(0) above set a light
    // background. A second dock is needed because the stored style is read when a dock is built.
    TvTest::writeSettings({{"ganeral/windows_style", 0}});
    CameraControl day;
    QCOMPARE(day.blackBalancePage()->styleSheet(), QString());
}

// No camera is open here: the values come from the pages alone, pass into the dock's cache and end
// up in the file.
void TestCameraControl::collectCameraValuesReadsPages()
{
    CameraControl dock;
    dock.flipPage()->SetFlipChecked(1);
    dock.whiteBalancePage()->SetTempTint(4200);
    dock.exposurePage()->SetBrightness(77);
    dock.CollectCameraValues();
    // The cache is what the fluorescence file gets: check it there.
    dock.OnCameraParameterChange();
    QFile file(CameraControl::fluoParameterPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject set = QJsonDocument::fromJson(file.readAll()).object().value("").toObject();
    // The switch must be stored as a number. QJsonValue::toInt gives 0 for a JSON true, so a
    // stored boolean would fail here.
    QCOMPARE(set.value("bflip").toInt(), 1);
    QCOMPARE(set.value("TempTint").toInt(), 4200);
    QCOMPARE(set.value("brightness").toInt(), 77);
}

// The test class is declared in this source file, so its moc file has to be included after it, or
// the meta-object would be missing when linking.
TV_TEST_MAIN(TestCameraControl)
#include "tst_cameracontrol_dock.moc"
