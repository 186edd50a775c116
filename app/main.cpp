#include "calibrationmanager.h"
#include "component/dialogseam.h"
#include "component/exmessagebox.h"
#include "helpwindow.h"
#include "axnode.h"
#include "layoutinfo.h"
#include "crashhandler.h"
#include "mainwindow.h"
#include "picture.h"
#include "programidentity.h"
#include "qtversioncheck.h"
#include "settingsmanager.h"
#include "settingsmeasuresource.h"
#include "singleinstance.h"
#include "snapshotmode.h"
#include "startup.h"
#include "tooltipdelaystyle.h"
#include "component/toolbox.h"
#include "uimanager.h"
#include "userdatafile.h"
#include "programdecorationfactory.h"
#include "calibrationtabledialog.h"
#include "measurepanel.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QTabWidget>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QSplashScreen>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTextCodec>
#include <QTimer>

#include <cstring>

using namespace ORVIK::GLOBAL;

namespace {

bool hasArgument(int argc, char **argv, const char *argument)
{
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

void checkQtVersion()
{
    const QString required = QStringLiteral("5.11.2");
    const QString runtime = QString::fromLatin1(qVersion());
    if (isQtVersionSupported(runtime, required))
        return;
    const QString text = QStringLiteral("Executable '%1' requires Qt %2, found Qt %3.")
                             .arg(QCoreApplication::applicationName(), required, runtime);
    ORVIK::UI::DialogSeam::messageBox(nullptr, QMessageBox::Critical,
                                      QStringLiteral("Incompatible Qt Library Error"), text,
                                      QMessageBox::Abort);
    qFatal("%s", qPrintable(text));
}

// Test aid: TV_QUIT_WITH="<ms>:<code>[,<ms>:<code>...]" closes the windows
// (as the user would, so the main window shuts down in order) and ends the
// event loop after ms with code; each restarted generation takes the next
// entry.
void scheduleTestQuit()
{
    QStringList entries = qEnvironmentVariable("TV_QUIT_WITH").split(',', Qt::SkipEmptyParts);
    if (entries.isEmpty())
        return;
    const QStringList parts = entries.takeFirst().split(':');
    if (entries.isEmpty())
        qunsetenv("TV_QUIT_WITH");
    else
        qputenv("TV_QUIT_WITH", entries.join(',').toLocal8Bit());
    bool msOk = false, codeOk = false;
    const int ms = parts.value(0).toInt(&msOk);
    const int code = parts.value(1).toInt(&codeOk);
    if (msOk && codeOk && ms >= 0)
        QTimer::singleShot(ms, qApp, [code] {
            QApplication::closeAllWindows();
            QCoreApplication::exit(code);
        });
}

// Test aid: TV_STARTED_MARKER names a file that gets "started <pid>" once
// the main window is shown (also by restarted generations).
void markStarted()
{
    const QString path = qEnvironmentVariable("TV_STARTED_MARKER");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write("started " + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

// Test aid: TV_DUMP_WIDGETS names a file that gets one line per dock of the
// window ("dock <object name> visible|hidden") and one per viewer tab
// ("tab <index> <class> <text>") and one per page of a tool box ("page
// <key>") once the event loop runs.
void scheduleWidgetDump(QWidget *window)
{
    const QString path = qEnvironmentVariable("TV_DUMP_WIDGETS");
    if (path.isEmpty())
        return;
    QTimer::singleShot(0, window, [window, path] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            file.write("dock " + dock->objectName().toUtf8()
                       + (dock->isVisible() ? " visible\n" : " hidden\n"));
        }
        if (auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("central_tab"))) {
            for (int i = 0; i < tabs->count(); ++i) {
                file.write("tab " + QByteArray::number(i) + ' '
                           + tabs->widget(i)->metaObject()->className() + ' '
                           + tabs->tabText(i).toUtf8() + '\n');
            }
        }
        for (const ToolBox *box : window->findChildren<ToolBox *>()) {
            for (const QString &key : box->pages().keys())
                file.write("page " + key.toUtf8() + '\n');
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    const bool snapshot = hasArgument(argc, argv, "-tempname");
    // The snapshot mode never shows a window and must run without a display.
    if (snapshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // These attributes only take effect before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    app.setStyle(new CToolTipDelayStyle);

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(4, 3);
    QSurfaceFormat::setDefaultFormat(format);

    applyProgramIdentity();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("system"));

    const QString appFolder = QCoreApplication::applicationDirPath();
    installCrashHandler(ORVIK::GLOBAL::userDataFolder() + QStringLiteral("/log"));

    const QStringList arguments = QCoreApplication::arguments();
    qDebug() << "arguments:" << arguments;

    if (snapshot) {
        qDebug() << "snapshot output:" << arguments.value(2);
        return SnapshotMode::run(arguments.value(2));
    }

    checkQtVersion();
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    // The store is rewritten by the first write: keep an unreadable one first.
    SettingsManager::keepUnreadableStore();
    QSettings().setValue(QStringLiteral("ganeral/app_path"), appFolder);
    Startup::installCalibrationNotices();
    // The program's writable files are in the per-user data folder
    // (userDataFile); the application folder is only read. Camera SDKs keep
    // their files in the working folder ("./Setting.ini", "./sdklog/"), so
    // that is the data folder too, with the defaults shipped beside the
    // program copied there on first use.
    QDir::setCurrent(ORVIK::GLOBAL::userDataFolder());
    for (const char *sdkFile : {"Setting.ini", "AWB_CCM.xml", "3Aparams.xml"})
        ORVIK::GLOBAL::userDataFile(QString::fromLatin1(sdkFile));
    std::shared_ptr<SettingsManager> settings = SettingsManager::instance();
    SettingsMeasureSource::installForProgram();
    ORVIK::UI::ProgramDecorationFactory::install();
    ORVIK::MEASURE::SHAPE::Picture::SetFileChooser(
        [](const QString &title, const QString &folder, const QString &filter) {
            return ORVIK::UI::DialogSeam::getOpenFileName(nullptr, title, folder, filter);
        });
    ORVIK::UI::MeasurePanel::setCalibrationTableFactory(
        [] { return new ORVIK::MEASURE::CalibrationTableDialog(); });

    Startup::installTranslators(appFolder, settings->language, settings->translators);
    Startup::applyStyleSheet(settings->windows_style);

    SingleInstance instance;
    const bool first = instance.acquire([] {
        auto &box = ExMessageBox::instance();
        ExMessageBox::prepare(box.data(), QStringLiteral("Error!"),
                              QStringLiteral("Kximage is already running!"), 2);
        ExMessageBox::run(box.data());
    });
    if (!first)
        return 0;

    if (QScreen *screen = QGuiApplication::primaryScreen())
        qDebug() << "screen:" << screen->availableGeometry().width() << screen->availableGeometry().height();

    Startup::initResources();
    const QPixmap picture(QStringLiteral(":/image/splash.png"));
    QSplashScreen splash(picture.scaled(640, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    splash.setFont(QFont(QStringLiteral("微软雅黑"), 11));
    splash.show();
    splash.showMessage(Startup::splashMessage(), Qt::AlignTop | Qt::AlignRight, Qt::white);
    QCoreApplication::processEvents();

    Office::registerFileBackends();
    MainWindow window;
    splash.finish(&window);
    // No platform offers "WindowsSetHasBorderInFullScreen" here; full-screen
    // windows keep their frame as they are.
    window.showMaximized();
    {
        std::shared_ptr<UIManager> manager = UIManager::instance();
        manager->Fit2Window(true);
        qDebug() << "mainmain:" << window.geometry();
    }
    qDebug() << "main window shown";
    markStarted();
    scheduleWidgetDump(&window);

    if (settings->help_status) {
        LayoutInfo info;
        UIManager::instance()->GetLayoutInfo(&info);
        info.toolBar.width = window.width();
        helpwindow help;
        help.coverWindow(window);
        help.ShowHelp(info);
    }

    scheduleTestQuit();
    const int code = app.exec();
    if (code == Startup::kRestartCode) {
        instance.release();
        QCoreApplication::quit();
        Startup::restartDetached();
    }
    settings->SaveAll();
    return code;
}
