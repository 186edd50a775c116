/*
 * Takes one live fusion run through the program's main window and back. The built library is
 * copied into a folder that the host is told to use, and this must happen before the window
 * fixture is created, because the test looks for the plug-in's menu action and widget right after
 * that. A synthetic frame then goes in through the back-end interface, shows up in the live tab,
 * and leaves a result tab once the action is unchecked.
 */
#include "testkit.h"

#include "edfstack.h"
#include "ibackend.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "uimanager.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QPluginLoader>
#include <QTabWidget>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::PictureViewer;

// The real plug-in loaded by the program's own host.
class TestDepthFuseHost : public QObject
{
    Q_OBJECT

    QString m_folder;

private slots:
    void initTestCase()
    {
        m_folder = QDir::current().filePath(QStringLiteral("Plugins"));
        QVERIFY(QDir().mkpath(m_folder));
        // QFile::copy does not overwrite, so this step needs a current directory without a library
        // left from an earlier run.
        QVERIFY(QFile::copy(TvTest::binDir() + QStringLiteral("/Plugins/libdepthfuse.so"),
                            m_folder + QStringLiteral("/libdepthfuse.so")));
        UIManager::setPluginFolder(m_folder);
    }
    void cleanupTestCase() { UIManager::setPluginFolder(QString()); }

    void loadsAndRunsLive()
    {
        MainWindowFixture fixture;
        UIManager *manager = fixture.manager();
        QVERIFY(manager->backEndNames().contains(QStringLiteral("Extended Depth of Focus")));
        QAction *merge = manager->pluginActions().value(QStringLiteral("Realtime Extended Depth of Focus"));
        QVERIFY(merge);
        QVERIFY(merge->isCheckable());
        QWidget *window = fixture.window()->findChild<QWidget *>(QStringLiteral("StaticFuseWidget"));
        QVERIFY(window);

        // Loaders for the same file share one root object, so this gives the instance the host
        // already uses, not a second plug-in.
        QObject *plugin = QPluginLoader(m_folder + QStringLiteral("/libdepthfuse.so")).instance();
        QVERIFY(plugin);
        auto *backEnd = qobject_cast<ORVIK::INTERFACES::IBackEnd *>(plugin);
        QVERIFY(backEnd);
        merge->setEnabled(true); // as a running preview does
        merge->setChecked(true);
        QTabWidget *tabs = manager->central_tab;
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Realtime Extended Depth of Focus"));
        const EdfStack::Image image = EdfStack::texture(64, 48, 3);
        auto frame = std::make_unique<KxData>(64, 48, ORVIK::GENERAL::IMAGE_RGB24);
        std::memcpy(frame->GetData(), image.pixels.data(), image.pixels.size());
        // The first frame of the run becomes its result.
        auto *live = qobject_cast<PictureViewer *>(tabs->currentWidget());
        QVERIFY(live);
        // The comma expression feeds the same frame again at each poll, so a frame sent before the
        // run is ready costs only another try.
        QTRY_VERIFY_WITH_TIMEOUT((backEnd->InputData(0, frame.get()), live->currentData() != nullptr), 5000);
        merge->setChecked(false);
        QTRY_VERIFY_WITH_TIMEOUT(!manager->isTaskRunning(), 10000);
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        const int result = texts.indexOf(QStringLiteral("EDF*"));
        QVERIFY2(result >= 0, qPrintable(texts.join(',')));
        auto *viewer = qobject_cast<PictureViewer *>(tabs->widget(result));
        QVERIFY(viewer);
        QVERIFY(viewer->currentData());
        QCOMPARE(viewer->currentData()->m_width, 64);
        fixture.close();
    }
};

TV_TEST_MAIN(TestDepthFuseHost)
#include "tst_depthfuse_host.moc"
