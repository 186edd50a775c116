/*
 * Checks how the camera list in the dock opens, switches, hides and closes cameras, using a fake
 * camera plugin, fake viewer callbacks and scripted answers to message boxes. A test installs the
 * device list first, then builds a dock, and drives its list page by calling the slots directly.
 * Results are read from three places: the plugin's call log, the calls noted by the viewer
 * callbacks, and the page's own open row. The Wi-Fi keys and the camera manager are process-wide
 * singletons, so state is reset around each test and keys are set before the dock is built.
 */
#include "testkit.h"

#include "cameracontrol.h"
#include "cameradockfixture.h"
#include "cameradockhost.h"
#include "cameralist.h"
#include "cameramanager.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QAction>
#include <QJsonArray>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;

// Lets QVariant hold the button type, which addColumn and QFETCH need for the "answer" columns.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// These texts serve both as device names given to the plugin and as row texts looked up by exact
// match, so they must equal the names the dock compares with, letter for letter.
const char *const kHD = "Orvik HD Wi-Fi Camera";
const char *const kPlover = "Orvik Plover Wi-Fi Camera";
const char *const kCurlew = "Curlew WiFi";

QStringList rows(const CameraList *page)
{
    QStringList texts;
    for (int i = 0; i < page->listWidget()->count(); ++i)
        texts.append(page->listWidget()->item(i)->text());
    return texts;
}

// Returns a reference into the shared settings object, so callers can both read and write the key.
// The local pointer is gone on return, so the reference relies on the singleton staying alive. Any
// name other than the first two falls through to the last key.
bool &wifiKey(const QString &entry)
{
    const std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    if (entry == kHD)
        return settings->enable_hdWifi_camera;
    if (entry == kPlover)
        return settings->enable_plover_wifi_camera;
    return settings->enable_dunlincam_wifi_camera;
}

// Writes the key before telling the dock, so the dock sees the new value already stored. When the
// user then answers No to closing an open camera, the key must have been put back by the dock,
// which switchingOffOpenWifiCamera checks.
void switchWifi(CameraControl &dock, const QString &entry, bool on)
{
    wifiKey(entry) = on;
    if (entry == kHD)
        dock.EnableHDWifiCamera(on);
    else if (entry == kPlover)
        dock.EnablePloverWifiCamera(on);
    else
        dock.EnableCurlewWifiCamera(on);
}

// The host's camera viewer calls, as the dock's list makes them.
struct ViewerHost
{
    QStringList calls;
    QString tabText;

    // The callbacks capture this, so they record into this very object and the test can read calls
    // after each step. The tab text follows the last started camera and is not cleared by either
    // close callback.
    CameraDockHost make()
    {
        CameraDockHost host;
        host.startCameraViewer = [this](const QString &name) {
            calls.append("start " + name);
            tabText = name;
        };
        host.closeCameraViewer = [this] { calls.append("close viewer"); };
        host.cameraTabText = [this] { return tabText; };
        // Closes the camera through the manager as well as noting the call, so a test that picks
        // Close in the menu can expect the manager to be null afterwards.
        host.closeCameraTab = [this] {
            calls.append("close tab");
            CameraManager::instance()->Close();
        };
        return host;
    }
};

} // namespace

// QtTest runs each private slot as a test, and a slot named with a _data suffix supplies rows to
// the test of the same name. The order of calls between tests carries no meaning, because init and
// cleanup run around every row.
class TestCameraList : public QObject
{
    Q_OBJECT

private:
    QString m_camera;

    void installCameras(const QJsonObject &extra = QJsonObject())
    {
        QJsonObject config{{"devices", QJsonArray{"Cam A", kHD, "Cam B", kPlover, kCurlew}},
                           {"refuseOpen", QJsonArray{"Broken"}}};
        // insert replaces a key that is already there, so passing "devices" swaps the whole list
        // while "refuseOpen" keeps its default. That is how the failed-open test gets a two-camera
        // list in which "Broken" still refuses.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            config.insert(it.key(), it.value());
        m_camera = DockTest::installCamera(config);
        QVERIFY(!m_camera.isEmpty());
    }

    // Counts attempts in the plugin's log rather than asking the page, so a second open of the
    // same camera shows up as 2 even when the page's open row looks unchanged.
    int opens(const QString &name) const
    {
        return DockTest::callLog(m_camera).count("Open " + name);
    }

    void doubleClick(CameraList *page, const QString &text)
    {
        QList<QListWidgetItem *> items = page->listWidget()->findItems(text, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        // A real double click makes the row current before the signal arrives. Calling the slot
        // directly skips that, so it is done by hand.
        page->listWidget()->setCurrentItem(items.first());
        page->on_listWidget_itemDoubleClicked(items.first());
    }

private slots:
    void init() { DockTest::resetAll(); }
    void cleanup() { DockTest::resetAll(); }

    void wifiEntriesFollowTheirKeys_data();
    void wifiEntriesFollowTheirKeys();
    void openRowOpensOnceUntilRefresh();
    void switchingWhileRecordingAsks_data();
    void switchingWhileRecordingAsks();
    void switchingOffOpenWifiCamera_data();
    void switchingOffOpenWifiCamera();
    void removingARowAboveKeepsTheOpenMark();
    void failedOpenDisablesAndAllowsRetry();
    void clickSelectsWifiOrClears_data();
    void clickSelectsWifiOrClears();
    void contextMenuClosesOnlyTheLiveCamera_data();
    void contextMenuClosesOnlyTheLiveCamera();
    void openCameraByName();
};

void TestCameraList::wifiEntriesFollowTheirKeys_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("HD Wi-Fi") << kHD;
    QTest::newRow("Plover Wi-Fi") << kPlover;
    QTest::newRow("Curlew WiFi") << kCurlew;
}

void TestCameraList::wifiEntriesFollowTheirKeys()
{
    QFETCH(QString, entry);
    installCameras();
    // All three keys are on except the tested one, so the five devices must give four rows
    // whichever entry is under test.
    for (const char *e : {kHD, kPlover, kCurlew})
        wifiKey(e) = true;
    wifiKey(entry) = false;
    CameraControl dock;
    dock.ResetCameraList();
    QVERIFY(!rows(dock.cameraListPage()).contains(entry));
    QCOMPARE(rows(dock.cameraListPage()).size(), 4);
    // The reported names are kept whole.
    QVERIFY(dock.CameraNames().contains(entry));

    switchWifi(dock, entry, true);
    // A switched-on entry is appended at the end and does not return to its device position. The
    // HD camera is second in the device list, yet comes back as the last row.
    QCOMPARE(rows(dock.cameraListPage()).last(), entry);
    switchWifi(dock, entry, true); // once only
    QCOMPARE(rows(dock.cameraListPage()).count(entry), 1);
    switchWifi(dock, entry, false); // not open: taken out without asking
    QVERIFY(!rows(dock.cameraListPage()).contains(entry));
}

void TestCameraList::openRowOpensOnceUntilRefresh()
{
    installCameras();
    CameraControl dock;
    ViewerHost viewer;
    dock.setHost(viewer.make());
    CameraList *page = dock.cameraListPage();
    // Created before the first double click, so the single signal of that open is counted.
    QSignalSpy plays(page, &CameraList::PlayEvent);
    doubleClick(page, "Cam A");
    QCOMPARE(opens("Cam A"), 1);
    QCOMPARE(viewer.calls, QStringList{"start Cam A"});
    QCOMPARE(plays.count(), 1);
    QCOMPARE(page->openedRow(), 0);

    doubleClick(page, "Cam A");
    QCOMPARE(opens("Cam A"), 1);

    page->ResetCameraList(); // the refresh entry
    // A refresh keeps the open mark on row 0 but arms one reopen. The next double click therefore
    // opens Cam A again (count 2) and uses the permission up, and the one after that is ignored
    // (count still 2).
    QCOMPARE(page->openedRow(), 0);
    QVERIFY(page->isReopenSet());
    doubleClick(page, "Cam A");
    QCOMPARE(opens("Cam A"), 2);
    QVERIFY(!page->isReopenSet());
    doubleClick(page, "Cam A");
    QCOMPARE(opens("Cam A"), 2);
}

void TestCameraList::switchingWhileRecordingAsks_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("No") << QMessageBox::No;
    QTest::newRow("Yes") << QMessageBox::Yes;
}

void TestCameraList::switchingWhileRecordingAsks()
{
    QFETCH(QMessageBox::StandardButton, answer);
    installCameras();
    CameraControl dock;
    ViewerHost viewer;
    dock.setHost(viewer.make());
    CameraList *page = dock.cameraListPage();
    doubleClick(page, "Cam A");
    dock.SetRecordChecked(true);

    TvTest::ScriptedDialogs dialogs;
    // The answer is queued before the double click because the question is asked inside that call.
    dialogs.answerButton(answer);
    doubleClick(page, "Cam B");
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().first().title, QString("Record"));
    QCOMPARE(dialogs.shown().first().text, QString("Do you want Close current Record?"));
    if (answer == QMessageBox::No) {
        QCOMPARE(opens("Cam B"), 0);
        QCOMPARE(page->openedRow(), 0);
        QVERIFY(dock.IsRecordChecked());
        QCOMPARE(viewer.calls, QStringList{"start Cam A"});
        QVERIFY(!CameraManager::instance()->IsNull());
    } else {
        QCOMPARE(opens("Cam B"), 1);
        QVERIFY(!dock.IsRecordChecked());
        // The order matters: the old viewer is closed before the new camera's viewer starts.
        QCOMPARE(viewer.calls, QStringList({"start Cam A", "close viewer", "start Cam B"}));
        QVERIFY(DockTest::callLog(m_camera).contains("Close 1"));
        // The row is looked up by text because its number depends on which Wi-Fi rows are listed:
        // Cam B is row 1 with none of them shown, and row 2 with the HD row above it.
        QCOMPARE(page->openedRow(), rows(page).indexOf("Cam B"));
    }
}

void TestCameraList::switchingOffOpenWifiCamera_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // The wording and capitals differ between the cameras, and the texts are compared exactly.
    QTest::newRow("HD, No") << kHD << "Whether to Close The Orvik HD Wi-Fi Camera?"
                            << QMessageBox::No;
    QTest::newRow("HD, Yes") << kHD << "Whether to Close The Orvik HD Wi-Fi Camera?"
                             << QMessageBox::Yes;
    QTest::newRow("Plover, No") << kPlover << "Whether to close the Orvik Plover Wi-Fi Camera?"
                                << QMessageBox::No;
    QTest::newRow("Curlew, No") << kCurlew << "Whether to Close The Curlew WiFi Camera?"
                                << QMessageBox::No;
}

void TestCameraList::switchingOffOpenWifiCamera()
{
    QFETCH(QString, entry);
    QFETCH(QString, question);
    QFETCH(QMessageBox::StandardButton, answer);
    installCameras();
    // The entry must be listed before it can be double-clicked, so its key is on before the dock
    // fills the page.
    wifiKey(entry) = true;
    CameraControl dock;
    ViewerHost viewer;
    dock.setHost(viewer.make());
    CameraList *page = dock.cameraListPage();
    doubleClick(page, entry);
    QVERIFY(!CameraManager::instance()->IsNull());

    TvTest::ScriptedDialogs dialogs;
    dialogs.answerButton(answer);
    switchWifi(dock, entry, false);
    TV_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.shown().first().title, QString("Close Camera"));
    QCOMPARE(dialogs.shown().first().text, question);
    if (answer == QMessageBox::No) {
        // switchWifi stored false just before the question, so true here means that declining
        // restored the key as well as keeping the row and the camera.
        QVERIFY(wifiKey(entry));
        QVERIFY(rows(page).contains(entry));
        QVERIFY(page->openedRow() != -1);
        QVERIFY(!CameraManager::instance()->IsNull());
    } else {
        QVERIFY(!wifiKey(entry));
        QVERIFY(!rows(page).contains(entry));
        QCOMPARE(page->openedRow(), -1);
        QVERIFY(CameraManager::instance()->IsNull());
        QVERIFY(viewer.calls.contains("close viewer"));
    }
}

void TestCameraList::removingARowAboveKeepsTheOpenMark()
{
    installCameras();
    wifiKey(kHD) = true;
    CameraControl dock;
    CameraList *page = dock.cameraListPage();
    dock.ResetCameraList();
    QCOMPARE(rows(page), QStringList({"Cam A", kHD, "Cam B"}));
    doubleClick(page, "Cam B");
    QCOMPARE(page->openedRow(), 2);
    // Taking out row 1 moves Cam B from row 2 to row 1, and the open mark has to move with it. If
    // it stayed at 2 it would point past the last row, and the double click below would open Cam B
    // a second time.
    switchWifi(dock, kHD, false);
    QCOMPARE(rows(page), QStringList({"Cam A", "Cam B"}));
    // Still the open camera: a double click on it does nothing.
    QCOMPARE(page->openedRow(), 1);
    doubleClick(page, "Cam B");
    QCOMPARE(opens("Cam B"), 1);
}

void TestCameraList::failedOpenDisablesAndAllowsRetry()
{
    installCameras({{"devices", QJsonArray{"Cam A", "Broken"}}});
    CameraControl dock;
    ViewerHost viewer;
    dock.setHost(viewer.make());
    CameraList *page = dock.cameraListPage();
    doubleClick(page, "Cam A");
    // Created after Cam A has opened, so the count starts at zero and covers only the failed open
    // and the retry.
    QSignalSpy plays(page, &CameraList::PlayEvent);
    doubleClick(page, "Broken");
    QCOMPARE(plays.count(), 0);
    // Cam A was closed to make way for "Broken", so after the failure no row is marked and no
    // camera is held. With the mark at -1, Cam A opens again without a refresh, giving two opens
    // in the log and one signal on the spy.
    QCOMPARE(page->openedRow(), -1);
    QCOMPARE(rows(page), QStringList({"Cam A", "Broken"}));
    QVERIFY(CameraManager::instance()->IsNull());
    // The camera closed on the way can be opened again.
    doubleClick(page, "Cam A");
    QCOMPARE(opens("Cam A"), 2);
    QCOMPARE(plays.count(), 1);
}

void TestCameraList::clickSelectsWifiOrClears_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("selected");
    QTest::newRow("HD Wi-Fi") << kHD << true;
    QTest::newRow("USB camera") << "Cam A" << false;
}

void TestCameraList::clickSelectsWifiOrClears()
{
    QFETCH(QString, entry);
    QFETCH(bool, selected);
    installCameras();
    wifiKey(kHD) = true;
    CameraControl dock;
    dock.ResetCameraList();
    // Starts with a plugin selected, so that a null result after clicking the USB row can only
    // come from the click clearing it.
    CameraManager::instance()->SelectCamera("Cam B");
    QVERIFY(CameraManager::instance()->selectedPlugin());
    CameraList *page = dock.cameraListPage();
    page->on_listWidget_itemClicked(page->listWidget()->findItems(entry, Qt::MatchExactly).first());
    QCOMPARE(CameraManager::instance()->selectedPlugin() != nullptr, selected);
}

void TestCameraList::contextMenuClosesOnlyTheLiveCamera_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("open camera, live") << 1 << "Cam A" << "Close";
    // The open row alone is not enough for the Close entry; with device status 0 the same row
    // offers Open.
    QTest::newRow("open camera, status 0") << 0 << "Cam A" << "Open";
    QTest::newRow("other row") << 1 << "Cam B" << "Open";
}

void TestCameraList::contextMenuClosesOnlyTheLiveCamera()
{
    QFETCH(int, status);
    QFETCH(QString, row);
    QFETCH(QString, text);
    installCameras({{"deviceStatus", status}});
    CameraControl dock;
    ViewerHost viewer;
    dock.setHost(viewer.make());
    CameraList *page = dock.cameraListPage();
    // Gives the list a real size, so that the row rectangle used for the menu position is laid out
    // inside it.
    page->resize(200, 100);
    doubleClick(page, "Cam A");
    QListWidgetItem *item = page->listWidget()->findItems(row, Qt::MatchExactly).first();
    const QPoint point = page->listWidget()->visualItemRect(item).center();
    page->listWidget()->setCurrentItem(item); // a right press makes the row current
    QMenu *menu = page->prepareContextMenu(point);
    QCOMPARE(page->openCloseAction()->text(), text);
    QVERIFY(menu->actions().contains(page->openCloseAction()));
    QVERIFY(menu->actions().contains(page->refreshAction()));
    page->openCloseAction()->trigger();
    if (text == "Close") {
        QVERIFY(viewer.calls.contains("close tab"));
        QVERIFY(CameraManager::instance()->IsNull());
    } else {
        QVERIFY(!viewer.calls.contains("close tab"));
        // The open row is not opened twice; another row opens.
        QCOMPARE(opens(row), 1);
        // In the status 0 case both checks look at Cam A, whose one open is the first double
        // click, so the triggered Open added nothing. In the other case Cam B opened once through
        // the menu and Cam A was not opened again.
        QCOMPARE(opens("Cam A"), 1);
    }
    // Asked again over nothing: no second open/close entry.
    page->prepareContextMenu(QPoint(-5, -5));
    // The menu from the first call is inspected again after a second preparation at a point
    // outside every row: the entry remains, and is not added twice.
    QCOMPARE(menu->actions().count(page->openCloseAction()), 1);
}

void TestCameraList::openCameraByName()
{
    installCameras();
    CameraControl dock;
    CameraList *page = dock.cameraListPage();
    dock.OpenCamera("Cam B");
    QCOMPARE(opens("Cam B"), 1);
    QCOMPARE(page->openedRow(), rows(page).indexOf("Cam B"));
    // Opened again even though its row is marked open.
    dock.OpenCamera("Cam B");
    // Opening by name skips the check for an already open row that double clicks obey, so the
    // count rises to 2. A name that is not among the devices never reaches the plugin.
    QCOMPARE(opens("Cam B"), 2);
    dock.OpenCamera("Nobody");
    QCOMPARE(opens("Nobody"), 0);
}

TV_TEST_MAIN(TestCameraList)
#include "tst_cameracontrol_list.moc"
