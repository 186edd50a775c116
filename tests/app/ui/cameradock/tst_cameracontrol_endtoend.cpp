/*
 * Plays two sessions of the program with one fake camera and checks that a preview size chosen in
 * the first is applied again in the second. The first dock is driven by mouse and combo box, its
 * set is saved as the live view closes, and the settings and camera singletons are then released.
 * The second dock can know the size only from what was written to disk. The order of closing
 * matters: the set is saved while the camera is still open.
 */
#include "testkit.h"

#include "cameracontrol.h"
#include "cameradockfixture.h"
#include "cameradockhost.h"
#include "cameralist.h"
#include "cameramanager.h"
#include "cameraparameter.h"
#include "captureandrecord.h"
#include "exposure.h"
#include "fixtures.h"
#include "settingsmanager.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;

// The dock as the main window assembles it: the UI manager's part (start
// the live view, then OnCameraOpen; save the set before the live view
// closes) is played by the test's host hooks, the camera by fakecam in the
// application folder's plug-ins.
class TestCameraControlEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Identifies the installed camera when its call log is read or cleared.
    QString m_camera;

    // The hooks capture the plain pointer, because the unique_ptr itself moves to the caller while
    // the object's address stays the same. They are handed to the dock they point to, so they must
    // not be called once it is gone.
    std::unique_ptr<CameraControl> makeDock()
    {
        auto dock = std::make_unique<CameraControl>();
        CameraControl *raw = dock.get();
        CameraDockHost host;
        host.startCameraViewer = [raw](const QString &) { raw->OnCameraOpen(); };
        host.closeCameraViewer = [raw] { raw->AutoSaveCameraparameter(); };
        dock->setHost(host);
        dock->resize(300, 600);
        dock->show();
        return dock;
    }

    // The dock must be visible, so that the row has a place to click. A failed check returns from
    // this helper only, and the caller carries on.
    static void doubleClickRow(CameraControl *dock, const QString &text)
    {
        QListWidget *list = dock->cameraListPage()->listWidget();
        const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        // visualItemRect is in viewport coordinates, so the events go to the viewport and not to
        // the list widget.
        const QPoint point = list->visualItemRect(items.first()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
    }

private slots:
    void initTestCase()
    {
        DockTest::resetAll();
        QJsonArray sizes{QJsonArray{640, 480}, QJsonArray{1280, 720}};
        m_camera = DockTest::installCamera({{"width", 640}, {"height", 480},
                                            {"stillWidth", 640}, {"stillHeight", 480},
                                            {"previewSizes", sizes}, {"captureSizes", sizes}});
        QVERIFY(!m_camera.isEmpty());
        // Needed for both halves: the set is saved and applied again automatically only with this
        // setting on.
        QVERIFY(TvTest::writeSettings({{"ganeral/enable_save_camera_param", true}}));
        DockTest::writeUiDisplay({{"CameraList", true}, {"CaptureRecord", true},
                                  {"Exposure", true}, {"WhiteBalance", true},
                                  {"CameraParameter", true}, {"Flip", true}});
    }
    void cleanupTestCase() { DockTest::resetAll(); }

    void chosenPreviewSizeComesBackAfterRestart()
    {
        {
            std::unique_ptr<CameraControl> dock = makeDock();
            QVERIFY(!dock->captureRecordPage()->isEnabled());
            doubleClickRow(dock.get(), "Fake A");
            QVERIFY(DockTest::callLog(m_camera).contains("Play 1"));
            QVERIFY(dock->captureRecordPage()->isEnabled());
            QVERIFY(dock->exposurePage()->isEnabled());
            QVERIFY(dock->cameraParameterPage()->isEnabled());

            auto *preview = dock->captureRecordPage()->findChild<QComboBox *>("cbb_preview");
            // The starting size differs from the one chosen next, since a combo box emits no
            // change when its current index is set again.
            QCOMPARE(preview->currentText(), QString("640X480"));
            preview->setCurrentIndex(preview->findText("1280X720"));
            const QJsonObject fluo =
                QJsonDocument::fromJson(TvTest::readFileBytes("fluo_cameraparameter")).object();
            QCOMPARE(fluo.keys(), QStringList{""});
            QCOMPARE(fluo.value("").toObject().value("preview_width").toInt(), 1280);
            QCOMPARE(fluo.value("").toObject().value("preview_height").toInt(), 720);

            // Closing the program: the live view closes (the set is saved) and
            // the camera with it.
            dock->host().closeCameraViewer();
            CameraManager::instance()->Close();
        }
        // The first dock is destroyed at the end of the block above, before the singletons go.
        // SaveAll has to come before the release, or changed settings would be lost with the
        // instance.
        SettingsManager::instance()->SaveAll();
        SettingsManager::release();
        CameraManager::release();
        // Otherwise the size set by hand in the first session would still be in the log and could
        // satisfy the search below.
        DockTest::clearCallLog(m_camera);

        std::unique_ptr<CameraControl> dock = makeDock();
        doubleClickRow(dock.get(), "Fake A");
        const QStringList log = DockTest::callLog(m_camera);
        const int open = log.indexOf("Open Fake A");
        QVERIFY(open >= 0);
        // The search begins at the open, so a size set earlier does not count, and a missing call
        // gives -1 and fails as well.
        QVERIFY2(log.indexOf("SetCurrentPreviewSize 1 1280x720", open) > open,
                 qPrintable(log.join('\n')));
        QCOMPARE(dock->captureRecordPage()->findChild<QComboBox *>("cbb_preview")->currentText(),
                 QString("1280X720"));
        CameraManager::instance()->Close();
    }
};

TV_TEST_MAIN(TestCameraControlEndToEnd)
#include "tst_cameracontrol_endtoend.moc"
