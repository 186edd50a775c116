#pragma once

// Shared kit of every test: a temporary application folder and settings store
// per test executable, and the paths of the build.

#include <QString>
#include <QTemporaryDir>
#include <QtTest>

namespace TvTest {

// A fresh folder: XDG_CONFIG_HOME, XDG_DATA_HOME and HOME point into it; the
// program's user data folder in it is the working folder while it lives.
class TempAppFolder
{
public:
    TempAppFolder();
    ~TempAppFolder();
    TempAppFolder(const TempAppFolder &) = delete;
    TempAppFolder &operator=(const TempAppFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The program's registry store inside this folder (organisation and
    // application names as the program sets them).
    QString settingsFile() const;

private:
    QTemporaryDir m_dir;
    QString m_previousCwd;
};

// Built application folder (<build>/bin), test plug-ins and test sources.
QString binDir();
QString testPluginDir();
QString testSourceDir();

// The whole file, or empty when it cannot be read.
QByteArray readFile(const QString &path);

// Sets the application identity the program uses, for QSettings().
void setProgramIdentity();

// A "QObject::connect:" warning is a feature wired to nothing: it fails the
// test. installConnectGuard() counts such warnings from then on (any thread);
// execGuarded() runs the test object like QTest::qExec, fails the running
// test function at a warning on the main thread, and fails the run when any
// warning came (also outside test functions or from other threads).
void installConnectGuard();
int execGuarded(QObject *testObject, int argc, char **argv);
// Fails the running test function when a program's output holds a
// "QObject::connect:" warning, quoting those lines.
void failOnConnectWarnings(const QByteArray &output);

} // namespace TvTest

// main() of a test: one temporary application folder for the whole run, the
// connection guard, the program's identity, then QTest. GUI tests (TV_TEST_GUI) get a QApplication.
#ifdef TV_TEST_GUI
#include <QApplication>
#define TV_TEST_APP_CLASS QApplication
#else
#include <QCoreApplication>
#define TV_TEST_APP_CLASS QCoreApplication
#endif

#define TV_TEST_MAIN(TestObject)                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TvTest::TempAppFolder appFolder;                                                           \
        TV_TEST_APP_CLASS app(argc, argv);                                                         \
        TvTest::installConnectGuard();                                                             \
        TvTest::setProgramIdentity();                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TvTest::execGuarded(&tc, argc, argv);                                               \
    }
