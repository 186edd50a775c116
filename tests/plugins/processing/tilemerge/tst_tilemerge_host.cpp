/*
 * Runs the stitching plug-in inside a real main window and pushes frames into it by hand instead
 * of from a camera. The plug-in folder is filled and registered before the window is built, so the
 * host finds the plug-in during start-up. The test then checks the "Auto Stitch" action, feeds
 * three tile positions, unchecks it and waits for the task to end before it reads the result tab.
 */
#include "testkit.h"

#include "ibackend.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "tiletexture.h"
#include "uimanager.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTabWidget>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::PictureViewer;

// The real stitching plug-in in the program's host. The test's folder has no
// algorithm library, so every comparison fails: the run shows its first tile
// and reports the rest as failed offsets, and ends cleanly.
class TestTilemergeHost : public QObject
{
    Q_OBJECT

    QString m_folder;

    static std::unique_ptr<KxData> frameAt(double x)
    {
        // The tile is copied as one block, so both buffers need the same row layout: 320 pixels of
        // 3 bytes give 960 bytes, a multiple of four that needs no row padding.
        const TileTexture::Tile t = TileTexture::cutTile(TileTexture::Kind::Noise, x, 0, 320, 240);
        auto frame = std::make_unique<KxData>(320, 240, ORVIK::GENERAL::IMAGE_RGB24);
        std::memcpy(frame->GetData(), t.rgb.data(), t.rgb.size());
        return frame;
    }
    // Repeats one frame about every 10 ms, and qWait keeps the event loop running in between. The
    // caller keeps ownership of the frame.
    static void feedFor(ORVIK::INTERFACES::IBackEnd *backEnd, KxData *frame, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            backEnd->InputData(0, frame);
            QTest::qWait(10);
        }
    }

private slots:
    void initTestCase()
    {
        m_folder = QDir::current().filePath(QStringLiteral("Plugins"));
        QVERIFY(QDir().mkpath(m_folder));
        // QFile::copy doesn't overwrite, so a library left by an earlier run in the same working
        // folder fails here.
        QVERIFY(QFile::copy(TvTest::binDir() + QStringLiteral("/Plugins/libtilemerge.so"),
                            m_folder + QStringLiteral("/libtilemerge.so")));
        UIManager::setPluginFolder(m_folder);
    }
    void cleanupTestCase() { UIManager::setPluginFolder(QString()); }

    void autoStitchWithoutLibrary()
    {
        MainWindowFixture fixture;
        UIManager *manager = fixture.manager();
        QVERIFY(manager->backEndNames().contains(QStringLiteral("Image Stitch")));
        QAction *stitch = manager->pluginActions().value(QStringLiteral("Auto Stitch"));
        QVERIFY(stitch);
        QVERIFY(manager->pluginActions().value(QStringLiteral("Manual Stitch")));
        QVERIFY(fixture.window()->findChild<QWidget *>(QStringLiteral("StaticImageStitchDlg")));
        // Qt keeps one root object per loaded library, so a second loader on the same path reaches
        // the instance the host uses.
        QObject *plugin = QPluginLoader(m_folder + QStringLiteral("/libtilemerge.so")).instance();
        auto *backEnd = qobject_cast<ORVIK::INTERFACES::IBackEnd *>(plugin);
        QVERIFY(backEnd);
        stitch->setEnabled(true); // as a running preview does
        stitch->setChecked(true);
        // Neighbouring positions are 150 px apart, so 320 px wide tiles share 170 px.
        for (const double x : {0.0, 150.0, 300.0}) {
            const auto frame = frameAt(x);
            feedFor(backEnd, frame.get(), 600);
        }
        stitch->setChecked(false);
        QTRY_VERIFY_WITH_TIMEOUT(!manager->isTaskRunning(), 20000);
        QTabWidget *tabs = manager->central_tab;
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        int result = -1;
        // The prefix test passes over a tab named "Auto Stitch"; with several matches the last one
        // wins.
        for (int i = 0; i < texts.size(); ++i)
            if (texts[i].startsWith(QStringLiteral("Stitch")))
                result = i;
        QVERIFY2(result >= 0, qPrintable(texts.join(',')));
        auto *viewer = qobject_cast<PictureViewer *>(tabs->widget(result));
        QVERIFY(viewer);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->currentData() != nullptr, 10000);
        const int width = viewer->currentData()->m_width;
        // One tile is 320 wide; all three joined would span 300 + 320 = 620.
        QCOMPARE(width, 320);
        QCOMPARE(viewer->currentData()->m_height, 240);
        fixture.close();
    }
};

TV_TEST_MAIN(TestTilemergeHost)
#include "tst_tilemerge_host.moc"
