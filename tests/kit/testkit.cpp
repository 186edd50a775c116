/*
 * Gives a test executable its own folders and makes connection warnings fail it. TempAppFolder
 * points the environment and the working folder into a temporary directory. The connect guard is a
 * message handler that counts matching warnings and passes every message on to the handler before
 * it. execGuarded() moves it in front of QTest's handler for the run and turns a non-zero count
 * into a failing result.
 */
#include "testkit.h"
#include "userdatafolder.h"

#include "programidentity.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace TvTest {

TempAppFolder::TempAppFolder()
    : m_previousCwd(QDir::currentPath())
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary application folder");
    const QByteArray root = m_dir.path().toLocal8Bit();
    QDir(m_dir.path()).mkpath("config");
    QDir(m_dir.path()).mkpath("home");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("HOME", root + "/home");
    // Bare file names in tests then name the user's files (customconfig.ini,
    // the camera parameter files, calibration), as the program finds them.
    const QString work = userDataFolderIn(m_dir.path());
    // The folder must exist before setCurrent(), which cannot enter a missing one.
    QDir().mkpath(work);
    QDir::setCurrent(work);
}

TempAppFolder::~TempAppFolder()
{
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time QTemporaryDir removes it.
    QDir::setCurrent(m_previousCwd);
}

QString userDataFolderIn(const QString &root)
{
    return QStringLiteral("%1/data/%2/%3")
        .arg(root, QString::fromLatin1(ORVIK::GLOBAL::kOrganizationName),
             QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));
}

QString TempAppFolder::settingsFile() const
{
    return QStringLiteral("%1/config/%2/%3.conf")
        .arg(m_dir.path(), QString::fromLatin1(ORVIK::GLOBAL::kOrganizationName),
             QString::fromLatin1(ORVIK::GLOBAL::kApplicationName));
}

QString binDir() { return QStringLiteral(TV_BIN_DIR); }
QString testPluginDir() { return QStringLiteral(TV_TEST_PLUGIN_DIR); }
QString testSourceDir() { return QStringLiteral(TV_TEST_SOURCE_DIR); }

void setProgramIdentity() { ORVIK::GLOBAL::applyProgramIdentity(); }

namespace {

const char kConnectWarning[] = "QObject::connect:";

QAtomicInt connectWarnings;
QtMessageHandler chainedHandler = nullptr; // the handler before the guard's
bool failInTestFunction = false;           // set only while QTest runs

void connectGuardHandler(QtMsgType type, const QMessageLogContext &context,
                         const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String(kConnectWarning))) {
        // Counted before the checks below, so warnings from other threads or outside a test
        // function still fail the whole run.
        connectWarnings.ref();
        // QCoreApplication, not qApp: tests without widgets run a core one.
        const QCoreApplication *app = QCoreApplication::instance();
        // qFail() marks the currently running test function, so it is called only from the
        // application's thread and while there is such a function.
        if (failInTestFunction && QTest::currentTestFunction() && app
            && QThread::currentThread() == app->thread()) {
            QTest::qFail(qPrintable(QStringLiteral("connection warning: ") + message),
                         context.file ? context.file : __FILE__, context.line);
        }
    }
    if (chainedHandler)
        chainedHandler(type, context, message);
}

} // namespace

void installConnectGuard()
{
    QtMessageHandler previous = qInstallMessageHandler(connectGuardHandler);
    // On a second call the previous handler is the guard itself. Chaining to it would make the
    // guard call itself without end.
    if (previous != connectGuardHandler)
        chainedHandler = previous;
}

int execGuarded(QObject *testObject, int argc, char **argv)
{
    // QTest puts its own handler in place at qInit and back at qCleanup; the
    // guard goes in front of it for the run.
    QTest::qInit(testObject, argc, argv);
    const QtMessageHandler beforeRun = chainedHandler;
    // QTest's handler, set by qInit(), becomes the next in the chain, so it still sees each
    // message.
    chainedHandler = qInstallMessageHandler(connectGuardHandler);
    failInTestFunction = true;
    int result = QTest::qRun();
    failInTestFunction = false;
    // Undone in reverse order before qCleanup(): QTest's handler goes back in place, then the
    // guard gets its earlier chain again.
    qInstallMessageHandler(chainedHandler);
    chainedHandler = beforeRun;
    QTest::qCleanup();
    const int warnings = connectWarnings.loadAcquire();
    if (warnings > 0) {
        std::fprintf(stderr, "FAIL: %d \"%s\" warning(s) during the run\n", warnings,
                     kConnectWarning);
        // A failing result from QTest is kept; only a 0 is changed to 1. The counter is not reset
        // before the run, so warnings since installConnectGuard() count too.
        if (result == 0)
            result = 1;
    }
    return result;
}

void failOnConnectWarnings(const QByteArray &output)
{
    QStringList found;
    for (const QByteArray &line : output.split('\n')) {
        if (line.contains(kConnectWarning))
            found << QString::fromUtf8(line.trimmed());
    }
    if (!found.isEmpty())
        QTest::qFail(qPrintable(QStringLiteral("the program printed connection warnings:\n")
                                + found.join(QLatin1Char('\n'))),
                     __FILE__, __LINE__);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace TvTest
