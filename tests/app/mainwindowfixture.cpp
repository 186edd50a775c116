/*
 * Gives tests a real main window on freshly created managers and releases those managers
 * afterwards, so that no state passes from one test to the next. A separate log collects Qt
 * messages through a process-wide handler while it exists.
 */
#include "mainwindowfixture.h"

#include "cameramanager.h"
#include "imageprocessmanager.h"
#include "mainwindow.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::ImageProcessManager;
using ORVIK::GLOBAL::UIManager;

MainWindowFixture::MainWindowFixture(std::function<void(UIManager &)> beforeInit)
{
    // Drops managers left from before, so beforeInit and the window share a new UIManager.
    UIManager::release();
    CameraManager::release();
    // Must come before the window is built.
    CameraManager::setPluginFolder(QDir::current().filePath(QStringLiteral("NoPlugins")));
    if (beforeInit)
        beforeInit(*UIManager::instance());
    m_window = new MainWindow;
    if (!QTest::qWaitForWindowExposed(m_window))
        qWarning("main window not exposed");
}

MainWindowFixture::~MainWindowFixture()
{
    // The window goes first, while the managers still exist.
    delete m_window;
    UIManager::release();
    CameraManager::release();
    ImageProcessManager::release();
}

Ui_MainWindow *MainWindowFixture::form() const
{
    return m_window->form();
}

UIManager *MainWindowFixture::manager() const
{
    return UIManager::instance().get();
}

void MainWindowFixture::close()
{
    m_window->close();
}

namespace {

MessageLog *g_log = nullptr;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Info messages are not recorded, but are still passed on below.
    if (g_log && type != QtInfoMsg)
        g_log->append(text);
    if (g_previous)
        g_previous(type, context, text);
}

} // namespace

MessageLog::MessageLog()
{
    // Set before the handler is installed; these globals support one log at a time.
    g_log = this;
    g_previous = qInstallMessageHandler(collect);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(g_previous);
    g_log = nullptr;
}

QStringList MessageLog::withPrefix(const QString &prefix) const
{
    QStringList out;
    for (const QString &line : m_lines) {
        if (line.startsWith(prefix))
            out.append(line);
    }
    return out;
}
