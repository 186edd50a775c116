/*
 * Checks which loaded module an address belongs to, with addresses inside the platform library,
 * inside Qt and outside both, and checks the path of the running program.
 */
#include "testkit.h"

#include "winmodule.h"

#include <QFileInfo>
#include <QtTest>

class TestWinModule : public QObject
{
    Q_OBJECT

private slots:
    // The shared object that holds an address, or none.
    void moduleOfAnAddress()
    {
        const std::string library = Win::moduleFileName(reinterpret_cast<const void *>(&Win::moduleFileName));
        QCOMPARE(QFileInfo(QString::fromStdString(library)).fileName(), QString("libplatform_win_sync.so"));
        const std::string qt = Win::moduleFileName(reinterpret_cast<const void *>(&qVersion));
        // Compares the start of the name because a version number may follow the .so.
        QVERIFY2(QFileInfo(QString::fromStdString(qt)).fileName().startsWith("libQt5Core.so"), qt.c_str());
        // Null and a stack address lie in no loaded module, and both answer an empty string.
        QCOMPARE(Win::moduleFileName(nullptr), std::string());
        int onTheStack = 0;
        QCOMPARE(Win::moduleFileName(&onTheStack), std::string());
    }

    // The running program's own path, as the system resolved it.
    void executablePath()
    {
        const QString path = QString::fromStdString(Win::executablePath());
        // Both sides are made canonical, so a symbolic link on the way to the program does not
        // fail the comparison.
        QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QVERIFY(QFileInfo(path).isAbsolute());
    }
};

TV_TEST_MAIN(TestWinModule)
#include "tst_winmodule.moc"
